/*
 * sdwanraw: one ioctl on /dev/sdwan with a record given byte by byte, for
 * the VM tests that look at what sdwanctl does not print (the bytes after a
 * text field's end) or that call through a descriptor another process
 * opened.
 *
 *   sdwanraw [fd=N] cmd=HEX size=N [OFF=TEXT | OFF=:HEX ...]
 *
 * The record starts zeroed; OFF=TEXT puts TEXT's bytes (no terminator) at
 * byte OFF, OFF=:HEX the bytes written in hex. fd=N issues the call on the
 * inherited descriptor N instead of opening /dev/sdwan.
 * Prints "rc=N" (and "errno=NAME" on failure), then "record=" and the
 * record as returned in hex. Exit status 0 when the call returned 0.
 *
 * Build: cc -static -I include -o sdwanraw tests/vm/tools/sdwanraw.c
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sdwan_ioctl.h"

static void die(const char *what, const char *arg)
{
	fprintf(stderr, "sdwanraw: %s: %s\n", what, arg);
	exit(2);
}

static unsigned long number(const char *s, int base)
{
	char *end;
	unsigned long v = strtoul(s, &end, base);

	if (!*s || *end)
		die("bad number", s);
	return v;
}

int main(int argc, char **argv)
{
	static unsigned char rec[4096];
	unsigned long cmd = 0;
	size_t size = 0;
	int fd = -1, rc;

	for (int i = 1; i < argc; i++) {
		const char *eq = strchr(argv[i], '=');
		const char *val;
		size_t klen;

		if (!eq)
			die("expected key=value", argv[i]);
		klen = (size_t)(eq - argv[i]);
		val = eq + 1;
		if (klen == 3 && !memcmp(argv[i], "cmd", 3)) {
			cmd = number(val, 16);
		} else if (klen == 4 && !memcmp(argv[i], "size", 4)) {
			size = number(val, 10);
		} else if (klen == 2 && !memcmp(argv[i], "fd", 2)) {
			fd = (int)number(val, 10);
		} else {
			char off_text[16];
			size_t off, n;

			if (klen == 0 || klen >= sizeof(off_text))
				die("unknown key", argv[i]);
			memcpy(off_text, argv[i], klen);
			off_text[klen] = '\0';
			off = number(off_text, 10);
			if (val[0] == ':') {
				val++;
				n = strlen(val) / 2;
				if (strlen(val) % 2 || off + n > sizeof(rec))
					die("bad hex bytes", val);
				for (size_t j = 0; j < n; j++) {
					char byte[3] = { val[2 * j], val[2 * j + 1], 0 };

					rec[off + j] = (unsigned char)number(byte, 16);
				}
			} else {
				n = strlen(val);
				if (off + n > sizeof(rec))
					die("text past the record", val);
				memcpy(rec + off, val, n);
			}
		}
	}
	if (!cmd || !size || size > sizeof(rec))
		die("usage", "sdwanraw [fd=N] cmd=HEX size=N [OFF=TEXT | OFF=:HEX ...]");

	if (fd < 0) {
		fd = open(SDWAN_DEV_PATH, O_RDWR);
		if (fd < 0)
			die("open", strerror(errno));
	}
	rc = ioctl(fd, cmd, rec);
	printf("rc=%d\n", rc);
	if (rc < 0) {
		printf("errno=%s\n", errno == EPERM ? "EPERM" : errno == ENOTTY ? "ENOTTY"
		       : errno == EFAULT ? "EFAULT" : strerror(errno));
	} else {
		printf("record=");
		for (size_t i = 0; i < size; i++)
			printf("%02x", rec[i]);
		printf("\n");
	}
	return rc == 0 ? 0 : 1;
}
