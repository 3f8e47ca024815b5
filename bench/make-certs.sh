#!/usr/bin/env bash
# Sourced by the benchmarks' scripts, in their work folder: a CA made now (ca.pem, ca.key) and
# a certificate for 127.0.0.1 and localhost signed by it (server.pem, server.key).
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=bench CA" \
  -keyout ca.key -out ca.pem >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr \
  >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost%s\nbasicConstraints=CA:FALSE\n' \
  "${NDF_BENCH_HOST:+,DNS:$NDF_BENCH_HOST}" >ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile ext.cnf -out server.pem >/dev/null 2>&1
