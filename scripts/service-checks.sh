# Shared by the package checks (sourced): the data they import and one request
# of each action, with the answer expected, sent to the installed service on
# localhost and checked against the packaged certificate.
#
#   write_check_data FILE           the CSV both checks import
#   service_curl=(curl)             how to run curl (the live check runs it
#                                   inside its container)
#   ask URL [BODY]                  one request; prints "status body"
#   check_every_action              one request of each action, in order;
#                                   prints ok or FAILED for each, fails on any

write_check_data() {
  cat > "$1" <<'CSV'
sucursal,12,"Centro, Histórico",150,300,450
operador,12,José Núñez,Foráneo,1
operador,12,Ana Ruiz,Local,1
puntos,12,José Núñez,120.5,40
CSV
}

service_curl=(curl)
public_address=https://localhost:8443/phpapi/consultaPuntosOperadores.php
local_network_address=https://localhost:8444/consultaPuntosOperadores.php

# POSTs BODY as JSON, or GETs without one; fails when no answer came.
ask() {
  local answer data=()
  [ -z "${2:-}" ] || data=(-H 'Content-Type: application/json' --data-binary "$2")
  answer=$("${service_curl[@]}" -sS --cacert /etc/lumedra/tls/server.pem --max-time 10 \
             "${data[@]}" -w '\n%{http_code}' "$1") || return 1
  printf '%s %s' "${answer##*$'\n'}" "${answer%$'\n'*}"
}

# Waits up to 30 s for the public port to answer the probe.
wait_for_service() {
  local _
  for _ in $(seq 150); do
    ask "$public_address" '{"db_host":"localhost,1433","action":""}' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

check_every_action() {
  # Each row: address, request body (none: GET), the answer expected (status
  # and body, exactly). The save changes the goals the data set.
  local checks=(
    "https://localhost:8443/healthz||200 {\"status\":\"ok\"}"
    "$public_address|{\"db_host\":\"localhost,1433\",\"action\":\"\"}|200 "
    "$local_network_address|{\"db_host\":\"localhost,1433\",\"action\":\"\"}|200 "
    "$public_address|{\"db_host\":\"localhost,1433\",\"action\":\"comboSucursales\"}|200 {\"sucursales\":[{\"sucursal\":\"12\",\"nombre_sucursal\":\"Centro, Histórico\"}]}"
    "$public_address|{\"db_host\":\"localhost,1433\",\"action\":\"consultaPuntos\",\"sucursal\":\"12\",\"tipo\":\"Todos\"}|200 {\"resultados\":2,\"operadores\":[{\"nombre_operador\":\"Ana Ruiz\",\"puntos_reales\":0.0,\"puntos_faltantes\":0.0},{\"nombre_operador\":\"José Núñez\",\"puntos_reales\":120.5,\"puntos_faltantes\":40.0}]}"
    "$public_address|{\"db_host\":\"localhost,1433\",\"action\":\"consultaMetas\",\"sucursal\":12}|200 {\"metas\":{\"meta_base\":150,\"meta_optima\":300,\"meta_ideal\":450}}"
    "$local_network_address|{\"db_host\":\"localhost,1433\",\"action\":\"guardaMetas\",\"sucursal\":12,\"base\":100,\"optima\":200,\"ideal\":300}|200 {\"guardado\":true}"
    "$public_address|{\"db_host\":\"localhost,1433\",\"action\":\"consultaMetas\",\"sucursal\":12}|200 {\"metas\":{\"meta_base\":100,\"meta_optima\":200,\"meta_ideal\":300}}"
  )
  local check address body expected answer failed=0
  for check in "${checks[@]}"; do
    IFS='|' read -r address body expected <<<"$check"
    answer=$(ask "$address" "$body" || true)
    if [ "$answer" = "$expected" ]; then
      echo "ok      ${body:-GET $address}"
    else
      echo "FAILED  ${body:-GET $address}"$'\n'"  expected: $expected"$'\n'"  answered: $answer"
      failed=$((failed + 1))
    fi
  done
  [ "$failed" -eq 0 ] || { echo "$failed requests answered wrongly" >&2; return 1; }
}
