#!/bin/sh
# busybox udhcpc's event script for the tests: prints what the server
# handed out instead of configuring the link.
echo "udhcpc: $1 ip=$ip subnet=$subnet router=$router lease=$lease serverid=$serverid"
