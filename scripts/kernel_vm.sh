#!/usr/bin/env bash
# Boots a Debian kernel under QEMU with the test programs in its initramfs, runs them against
# real kernel HID devices (USB gadgets on dummy_hcd) and exits with their exit code.
#
#   scripts/kernel_vm.sh WORK_DIR RULES_FILE TEST_BINARY DEVICE_BINARY [gtest arguments...]
#
# WORK_DIR holds the initramfs and the console log of the last run. The guest kernel (the
# current linux-image-amd64, fetched with apt-get download, extracted, never installed) is kept
# in ${QV_KERNEL_CACHE:-${XDG_CACHE_HOME:-~/.cache}/qv5307/guest-kernel} and shared by every
# build folder. Exit 77 (skipped) only when QEMU cannot run here at all.
# Env: QV_VM_TIMEOUT (seconds, default 300), QV_VM_SMP (default 2), QV_VM_MEM (MiB, default 512).
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 WORK_DIR RULES_FILE TEST_BINARY DEVICE_BINARY [gtest arguments...]" >&2
  exit 2
fi
work=$1 rules=$2 test_bin=$3 device_bin=$4
shift 4
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (scripts/deps.sh)"
# grep reads the whole list: busybox writes it name by name, and a grep that stopped at the first
# match would end it with SIGPIPE, which pipefail counts as a failure.
[ -x /bin/busybox ] && /bin/busybox --list 2>/dev/null | grep -x insmod >/dev/null ||
  fail "busybox-static is not installed (scripts/deps.sh)"
udevd=$(command -v udevadm || true)
[ -n "$udevd" ] || fail "udev is not installed (scripts/deps.sh)"
command -v cpio >/dev/null || fail "cpio is not installed (scripts/deps.sh)"
for f in "$rules" "$test_bin" "$device_bin"; do [ -e "$f" ] || fail "$f is missing"; done

# ---- the guest kernel: resolved behind the meta package, whose version moves with updates ----
cache=${QV_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qv5307/guest-kernel}
resolve() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}'; }
kpkg=$(resolve)
if [ -z "$kpkg" ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null 2>&1 || true
  kpkg=$(resolve)
fi
if [ -z "$kpkg" ]; then  # offline: whatever kernel an earlier run left
  kpkg=$(ls -d "$cache"/linux-image-* 2>/dev/null | tail -n1 | xargs -r basename)
fi
[ -n "$kpkg" ] || fail "cannot resolve linux-image-amd64 (apt-get update?) and none is cached"
if [ ! -f "$cache/$kpkg/vmlinux" ]; then
  mkdir -p "$cache"
  tmp=$(mktemp -d "$cache/fetch.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)  # root may not hand it to _apt
  if ! (cd "$tmp" && apt-get download -q "${sandbox[@]}" "$kpkg" >/dev/null 2>&1); then
    # Stale package lists name a kernel the archive no longer has.
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null 2>&1 || true
    kpkg=$(resolve)
    [ -n "$kpkg" ] || fail "cannot resolve linux-image-amd64"
    (cd "$tmp" && apt-get download -q "${sandbox[@]}" "$kpkg" >/dev/null) ||
      fail "apt-get download $kpkg failed"
  fi
fi
kdir=$cache/$kpkg
kver=${kpkg#linux-image-}
if [ -f "$kdir/vmlinux" ] && [ -n "${tmp:-}" ]; then  # the kernel named after the update is here
  rm -rf "$tmp"
  trap - EXIT
elif [ ! -f "$kdir/vmlinux" ]; then
  m=./lib/modules/$kver/kernel
  dpkg-deb --fsys-tarfile "$tmp"/"$kpkg"_*.deb | tar -x -C "$tmp" --wildcards \
    "./boot/vmlinuz-$kver" "./boot/config-$kver" "$m/drivers/hid/*" "$m/drivers/usb/*" \
    "$m/fs/configfs/*"
  # The compressed kernel would be unpacked under emulation on every boot (seconds): unpack the
  # ELF once and boot it directly.
  for off in $(LC_ALL=C grep -aboP '\xFD7zXZ\x00' "$tmp/boot/vmlinuz-$kver" | cut -d: -f1); do
    tail -c +$((off + 1)) "$tmp/boot/vmlinuz-$kver" | xz -dcq >"$tmp/vmlinux" 2>/dev/null || true
    [ "$(head -c 4 "$tmp/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] && break
  done
  [ "$(head -c 4 "$tmp/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail "no ELF kernel inside vmlinuz-$kver"
  rm -rf "$kdir"
  mkdir -p "$kdir"
  mv "$tmp/lib" "$tmp/boot" "$kdir/"
  mv "$tmp/vmlinux" "$kdir/vmlinux"  # last: its presence marks a complete extraction
  rm -rf "$tmp"
  trap - EXIT
  # Older kernels than this one are no longer needed.
  find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$kpkg" -exec rm -rf {} +
fi

# ---- the initramfs: busybox, udevd, the kernel's HID and gadget modules, the programs ----
mkdir -p "$work"
root=$(mktemp -d "$work/root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,run,tmp,etc/udev/rules.d,lib/systemd,lib/udev/rules.d,test}
copy_with_libs() {  # file and the shared libraries it loads, at the same paths
  install -D -m 0755 "$(readlink -f "$1")" "$root$2"
  ldd "$1" 2>/dev/null | grep -oE '/[^ ]+' | while read -r lib; do
    [ -e "$root$lib" ] || install -D -m 0755 "$(readlink -f "$lib")" "$root$lib"
  done
}
install -m 0755 /bin/busybox "$root/bin/busybox"
copy_with_libs "$udevd" /bin/udevadm
ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"  # udevd is udevadm under that name
cp /lib/udev/rules.d/*.rules "$root/lib/udev/rules.d/"
cp /etc/passwd /etc/group "$root/etc/"
cp "$rules" "$root/etc/udev/rules.d/"
copy_with_libs "$test_bin" /test/kernel_hid_test
copy_with_libs "$device_bin" /test/qv_guest_device
mods="drivers/hid/hid.ko drivers/hid/hid-generic.ko drivers/usb/common/usb-common.ko
      drivers/usb/core/usbcore.ko drivers/hid/usbhid/usbhid.ko drivers/usb/gadget/udc/udc-core.ko
      fs/configfs/configfs.ko drivers/usb/gadget/libcomposite.ko
      drivers/usb/gadget/function/usb_f_hid.ko drivers/usb/gadget/function/usb_f_ss_lb.ko
      drivers/usb/gadget/udc/dummy_hcd.ko"
for m in $mods; do
  install -D -m 0644 "$kdir/lib/modules/$kver/kernel/$m" "$root/lib/modules/$m"
done
printf '%q ' "$@" >"$root/test/args"

cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs tmpfs /tmp
for m in hid hid-generic usb-common usbcore usbhid udc-core configfs libcomposite usb_f_hid \
         usb_f_ss_lb; do
  insmod $(find /lib/modules -name "$m.ko") || echo "GUEST: insmod $m failed"
done
# Several controllers, so that a device and its receiver can be plugged at once.
insmod /lib/modules/drivers/usb/gadget/udc/dummy_hcd.ko num=4 || echo "GUEST: insmod dummy_hcd failed"
mount -t configfs none /sys/kernel/config
/lib/systemd/systemd-udevd --daemon --resolve-names=never 2>/tmp/udevd.log
# No coldplug: every device the tests use is made after udevd is up.
udevadm settle --timeout=30
echo "GUEST: ready at $(cut -d' ' -f1 /proc/uptime) s"
cd /test
eval "set -- $(cat /test/args)"
GTEST_COLOR=no QV_GUEST_DEVICE=/test/qv_guest_device ./kernel_hid_test "$@"
rc=$?
echo "QV-GUEST-EXIT=$rc at $(cut -d' ' -f1 /proc/uptime) s"
sync
poweroff -f
EOF
chmod 0755 "$root/init"
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"
rm -rf "$root"
trap - EXIT

# ---- boot; the result comes back as a marker on the serial console ----
log=$work/console.log
start=$(date +%s.%N)
timeout "${QV_VM_TIMEOUT:-300}" qemu-system-x86_64 -accel tcg,thread=multi -cpu qemu64 \
  -smp "${QV_VM_SMP:-2}" -m "${QV_VM_MEM:-512}" -nographic -no-reboot -nodefaults \
  -serial stdio -monitor none -kernel "$kdir/vmlinux" -initrd "$work/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3" </dev/null 2>&1 | tr -d '\r' | tee "$log" ||
  true
end=$(date +%s.%N)
code=$(grep -a -m1 -o 'QV-GUEST-EXIT=[0-9]*' "$log" | cut -d= -f2 || true)
echo "kernel $kver: guest run took $(awk "BEGIN{printf \"%.1f\", $end - $start}") s"
[ -n "$code" ] || fail "the guest ended without a result (timeout or panic; see $log)"
exit "$code"
