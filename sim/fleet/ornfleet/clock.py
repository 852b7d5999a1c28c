"""Device time for a run under libfaketime: every daemon of the device sees
one clock that runs `speed` times faster than the host's, from the moment
the run began, whenever the daemon was (re)started."""
import time


class DeviceClock:
    def __init__(self, speed):
        self.speed = speed
        self.r0 = time.time()

    def now(self):
        """Device seconds since the run began."""
        return (time.time() - self.r0) * self.speed

    def real_for(self, device_seconds):
        """Host seconds that last `device_seconds` of device time."""
        return device_seconds / self.speed

    def faketime(self, speed=None):
        """FAKETIME for a process started now: libfaketime starts its clock
        at the process's own start and runs it `speed` times faster, so the
        offset makes up for the device time that passed before (a process
        on a slower clock starts at the device's time and falls behind)."""
        speed = speed or self.speed
        if speed == 1 and self.speed == 1:
            return None
        offset = int((time.time() - self.r0) * (self.speed - 1))
        return f"+{offset} x{speed}"

    @staticmethod
    def hms(device_seconds):
        d, rest = divmod(int(device_seconds), 86400)
        h, rest = divmod(rest, 3600)
        return f"day {d + 1} {h:02d}:{rest // 60:02d}"
