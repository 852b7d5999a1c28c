#!/bin/sh
# Builds the VM tests' helper programs (tests/vm/tools/*.c, static) into
# $ORN_BUILD/vm-tools when missing or older than their sources, and prints
# that folder. Run on the host before boot (ARCH=arm64 cross-compiles), or
# inside an x86_64 VM, whose tree has the host's compiler.
set -eu
src=${ORN_SRC:-$(cd "$(dirname "$0")/../../.." && pwd)}
out=${ORN_BUILD:-$src/build}/vm-tools
case "${ARCH:-${ORN_VM_ARCH:-x86_64}}" in
arm64 | aarch64) cc=${CC:-aarch64-linux-gnu-gcc} ;;
*) cc=${CC:-cc} ;;
esac
mkdir -p "$out"
for c in "$src"/tests/vm/tools/*.c; do
	bin=$out/$(basename "$c" .c)
	# shellcheck disable=SC3013 # -nt: every sh this runs under (dash, busybox) has it
	if [ ! -x "$bin" ] || [ "$c" -nt "$bin" ] || [ "$src/include/sdwan_ioctl.h" -nt "$bin" ]; then
		"$cc" -static -O2 -Wall -Wextra -Werror -I "$src/include" -o "$bin.tmp" "$c" >&2
		mv "$bin.tmp" "$bin"
	fi
done
echo "$out"
