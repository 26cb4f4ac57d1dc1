#!/usr/bin/env python3
"""Start-up figure: from launching the dashboard to its first chart data, next
to curl making the same six HTTPS requests (probe + action, three times).

The dashboard prints every answer body on standard output as it arrives; the
points answer is the last step before the first chart frame with data, so its
line marks the end. Each phase is the time its answer line appeared.

Usage: bench/startup/startup.py DASHBOARD CA_PEM [RUNS]
with the service listening on the dashboard's build-time addresses and the
dashboard built with LUMEDRA_TRUSTED_CA=CA_PEM. Needs a display (or xvfb-run).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PUBLIC = "https://localhost:8443/phpapi/consultaPuntosOperadores.php"
DB_HOST = "localhost,1433"


def dashboard_run(program):
    config = tempfile.mkdtemp()
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    start = time.monotonic()
    process = subprocess.Popen([program], stdout=subprocess.PIPE, env=env, text=True)
    phases = {}
    try:
        for line in process.stdout:
            now = (time.monotonic() - start) * 1000
            if '"sucursales"' in line and "branches" not in phases:
                phases["branches"] = now
            elif '"metas"' in line and "goals" not in phases:
                phases["goals"] = now
            elif '"resultados"' in line:
                phases["points"] = now
                break
    finally:
        process.kill()
        process.wait()
    return phases


def curl_run(ca):
    actions = [{"action": "comboSucursales"},
               {"action": "consultaMetas", "sucursal": 12},
               {"action": "consultaPuntos", "sucursal": "12", "tipo": "Todos"}]
    start = time.monotonic()
    for action in actions:
        for body in ({"db_host": DB_HOST, "action": ""}, dict({"db_host": DB_HOST}, **action)):
            subprocess.run(["curl", "-s", "-o", "/dev/null", "--cacert", ca, "-X", "POST",
                            "-H", "Content-Type: application/json; charset=utf-8",
                            "--data-binary", json.dumps(body, ensure_ascii=False), PUBLIC],
                           check=True)
    return (time.monotonic() - start) * 1000


def main():
    program, ca = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    dashboard = [dashboard_run(program) for _ in range(runs)]
    curl = [curl_run(ca) for _ in range(runs)]
    for phase in ("branches", "goals", "points"):
        print(f"dashboard {phase:>8}: median {statistics.median(r[phase] for r in dashboard):7.1f} ms")
    points = statistics.median(r["points"] for r in dashboard)
    reference = statistics.median(curl)
    print(f"curl, six requests: median {reference:7.1f} ms")
    goal = 1.5 * reference + 150
    print(f"goal (1.5 x curl + 150 ms): {goal:7.1f} ms -> {'met' if points <= goal else 'NOT met'}")


if __name__ == "__main__":
    main()
