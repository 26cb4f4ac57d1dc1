#!/bin/sh
# Regenerates the certificates of the scripted HTTPS test server and of the
# clients that show one ("make-certs.sh clients" makes only the latter).
# Run once; the output is committed. The CA keys are thrown away so that nobody
# can mint further certificates trusted by the tests.
# Every validity range is fixed (2020-2120) so a machine whose clock lags still
# accepts the certificates; only server-expired ends in the past.
set -eu

out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valid_from=20200101000000Z
valid_until=21200101000000Z

new_key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"
}

# Clients' keys are RSA: Wine's Schannel, which runs the Windows dashboard's
# tests, presents no other kind. Wine 8's PKCS#12 import also drops every
# part of a key after one that is a byte shorter than its full length (about
# one key in forty), so only keys whose parts are all full length are kept.
new_client_key() {
  until openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null \
        && full_length_parts "$1"; do :; done
}

# full_length_parts KEY: whether d is 256 bytes and p, q, dP, dQ and qInv 128.
full_length_parts() {
  openssl rsa -in "$1" -text -noout 2>/dev/null | awk '
    /^[A-Za-z0-9]+:/ { part = $1; sub(":", "", part); next }
    /^ +[0-9a-f:]+$/ { line = $0; gsub(/[ :]/, "", line); hex[part] = hex[part] line }
    END {
      split("prime1 prime2 exponent1 exponent2 coefficient", halves, " ")
      for (i in halves) if (bytes(hex[halves[i]]) != 128) exit 1
      exit bytes(hex["privateExponent"]) != 256
    }
    function bytes(digits) { sub(/^(00)+/, "", digits); return length(digits) / 2 }'
}

# sign KEY CSR_SUBJECT CA EXTENSIONS START END OUT: certificate for KEY issued by CA
# ("self" for a self-signed CA). `openssl ca` is the only 3.0 command taking fixed dates.
sign() {
  key=$1 subject=$2 ca=$3 extensions=$4 start=$5 end=$6 cert=$7
  csr="$work/request.csr"
  openssl req -new -utf8 -sha256 -key "$key" -subj "$subject" -out "$csr"
  if [ "$ca" = self ]; then
    ca_cert="" ca_key=$key self="-selfsign" db="$work/$(basename "$key" .key)-db"
  else
    ca_cert=$work/$ca.pem ca_key=$work/$ca.key self="" db="$work/$ca-db"
  fi
  ca_config "$db" "$ca_cert" "$ca_key" "$extensions"
  # shellcheck disable=SC2086
  openssl ca -batch -notext -utf8 $self -config "$work/ca.cnf" -extensions extensions \
    -startdate "$start" -enddate "$end" -in "$csr" -out "$cert" 2>/dev/null
}

# ca_config DB CA_CERT CA_KEY EXTENSIONS: $work/ca.cnf for `openssl ca`.
ca_config() {
  db=$1 ca_cert=$2 ca_key=$3 extensions=$4
  mkdir -p "$db"
  [ -f "$db/index.txt" ] || : > "$db/index.txt"
  [ -f "$db/serial" ] || openssl rand -hex 8 > "$db/serial"
  cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = issuer
[issuer]
database = $db/index.txt
serial = $db/serial
new_certs_dir = $work
certificate = $ca_cert
private_key = $ca_key
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[any_name]
organizationName = optional
commonName = supplied
[extensions]
$extensions
CNF
}

new_ca() {
  new_key "$work/$1.key"
  sign "$work/$1.key" "/O=Lumedra Tests/CN=$2" self \
    "basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash" \
    "$valid_from" "$valid_until" "$work/$1.pem"
}

# new_server NAME SAN CA [START END]: key and certificate in the output folder.
new_server() {
  new_key "$out/$1.key"
  sign "$out/$1.key" "/O=Lumedra Tests/CN=$1" "$3" \
    "basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
authorityKeyIdentifier = keyid
subjectAltName = $2" \
    "${4:-$valid_from}" "${5:-$valid_until}" "$out/$1.pem"
}

# new_client NAME SUBJECT CA: a client's key and certificate in the output folder.
new_client() {
  new_client_key "$out/$1.key"
  sign "$out/$1.key" "$2" "$3" \
    "basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid" \
    "$valid_from" "$valid_until" "$out/$1.pem"
}

# pkcs12 NAME PASSWORD SUFFIX: NAME's key and certificate as the dashboard
# reads them, in one PKCS#12 file NAME+SUFFIX.p12.
pkcs12() {
  openssl pkcs12 -export -inkey "$out/$1.key" -in "$out/$1.pem" -passout "pass:$2" \
    -out "$out/$1$3.p12"
}

# revoke CA CERT: into CA's database, for the next CRL.
revoke() {
  ca_config "$work/$1-db" "$work/$1.pem" "$work/$1.key" ""
  openssl ca -config "$work/ca.cnf" -revoke "$2" 2>/dev/null
}

# crl CA OUT: the CRL of what CA revoked so far, valid 2020-2120.
crl() {
  ca_config "$work/$1-db" "$work/$1.pem" "$work/$1.key" ""
  openssl ca -config "$work/ca.cnf" -gencrl -crl_lastupdate "$valid_from" \
    -crl_nextupdate "$valid_until" -out "$2" 2>/dev/null
}

# The CA that vouches for managers outside the office, a manager, one whose
# certificate was revoked and its CRL, a CRL that revokes the manager too;
# and a manager of a CA the service does not know, with that CA's own CRL.
make_clients() {
  new_ca clients-ca "Lumedra Test Clients CA"
  cp "$work/clients-ca.pem" "$out/clients-ca.pem"
  new_client client-manager "/O=Sucursal Centro/CN=Ana Núñez" clients-ca
  new_client client-revoked "/O=Sucursal Centro/CN=Former Manager" clients-ca
  pkcs12 client-manager "" ""
  pkcs12 client-manager "secreto" "-with-password"
  pkcs12 client-revoked "" ""
  revoke clients-ca "$out/client-revoked.pem"
  crl clients-ca "$out/clients.crl"
  revoke clients-ca "$out/client-manager.pem"
  crl clients-ca "$out/clients-manager-revoked.crl"
  new_ca stranger-ca "Stranger CA"
  new_client client-stranger "/O=Sucursal Centro/CN=Ana Núñez" stranger-ca
  crl stranger-ca "$out/stranger.crl"
}

if [ "${1:-all}" = clients ]; then
  make_clients
  exit 0
fi

new_ca test-ca "Lumedra Test CA"
new_ca other-ca "Lumedra Untrusted CA"
cp "$work/test-ca.pem" "$out/test-ca.pem"

local_names="DNS:localhost,IP:127.0.0.1"
new_server server-valid "$local_names" test-ca
new_server server-expired "$local_names" test-ca 20000101000000Z 20010101000000Z
new_server server-wrong-host "DNS:wrong.example" test-ca
new_server server-untrusted "$local_names" other-ca
make_clients
