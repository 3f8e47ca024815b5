#!/bin/sh
# The program starts without the network libraries: libcurl and what it brings (OpenSSL, LDAP,
# Kerberos, SSH, RTMP) load at the first network action.
set -eu
program=$1
libs=$(ldd "$program")
found=$(printf '%s\n' "$libs" | grep -E 'lib(curl|ssl|crypto|ldap|lber|gssapi|krb5|ssh|rtmp|nghttp2|psl)[.-]' || true)
if [ -n "$found" ]; then
  echo "linked at start:"
  echo "$found"
  exit 1
fi
echo "$(printf '%s\n' "$libs" | wc -l) libraries at start, none of the network's"
