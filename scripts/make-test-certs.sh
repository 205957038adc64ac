#!/bin/sh
# Makes a throw-away CA and two server certificates for the record server:
#   make-test-certs.sh DIR [SUBJECT_ALT_NAMES]
#   DIR/ca.pem                    the CA certificate (the client's FactoryRecord/CaFile)
#   DIR/server.pem, server.key    made out to SUBJECT_ALT_NAMES (default
#                                 "DNS:localhost,IP:127.0.0.1"), signed by the CA
#   DIR/other.pem, other.key      made out to another host (other.invalid), same CA
# Keys are fresh P-256 keys each time; nothing here is secret or kept.
set -eu
dir=${1:?usage: make-test-certs.sh DIR [SUBJECT_ALT_NAMES]}
names=${2:-DNS:localhost,IP:127.0.0.1}
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=Brevik test CA" -keyout ca.key -out ca.pem \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
issue() {
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$2" \
        -keyout "$1.key" -out "$1.csr" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}
issue server "record server" "$names"
issue other "other host" "DNS:other.invalid"
rm -f ca.srl
