// The platform under ornmng's modules in the fuzz targets: the process
// moves into namespaces of its own (mount, network, IPC) with a fresh /etc
// and /dev/shm, and every driver request (wireless, interface and bridge
// requests, /dev/kestflow, /dev/sdwan) is answered from a tape of fuzz bytes
// instead of a device. An empty tape answers "accepted" with zeroed data.
#ifndef ORN_FUZZ_MNG_PLATFORM_H
#define ORN_FUZZ_MNG_PLATFORM_H

#include <cstddef>
#include <cstdint>

struct module_entry;

// Once per process: the namespaces, /etc/ORN.conf (two radios, eight BSSes,
// the MediaTek platform), /etc/kiv_release and /etc/config.
void fuzz_platform_enter();

// The bytes the next driver replies are taken from.
void fuzz_tape_set(const uint8_t *data, size_t size);

// Every production module, with clisrv's socket left out (its help
// handler stays): the table module_init_table takes.
module_entry *const *fuzz_modules(size_t *n);

// Starts the modules afresh (no saved configuration): 0, or the
// module_init_table result.
int fuzz_modules_start();
void fuzz_modules_stop();

#endif
