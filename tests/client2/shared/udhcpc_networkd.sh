#!/bin/sh
# busybox udhcpc's event script for the proxy detection tests: puts the
# leased address on the link and records the lease as systemd-networkd does,
# in $LEASE_DIR/<link index>, the options it knows no name for (such as 252,
# the proxy script's location) as OPTION_<code>=<hex bytes>.
[ "$1" = bound ] || exit 0
/usr/sbin/ip addr add "$ip/${mask:-24}" dev "$interface"
index=$(cat "/sys/class/net/$interface/ifindex")
{
  echo "# This is private data. Do not parse."
  echo "ADDRESS=$ip"
  [ -n "$domain" ] && echo "DOMAINNAME=$domain"
  [ -n "$wpad" ] && echo "OPTION_252=$(printf %s "$wpad" | od -An -v -tx1 | tr -d ' \n')"
} > "$LEASE_DIR/$index"
echo "lease: ip=$ip wpad=$wpad"
