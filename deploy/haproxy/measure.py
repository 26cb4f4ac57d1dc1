#!/usr/bin/env python3
"""Requests per second through HAProxy with one and with two lumedra-service
instances on one PostgreSQL database, and straight to one instance for
comparison: wrk with consultaPuntos on the demo data, keep-alive and a new
TLS connection per request (the dashboard's pattern). Everything runs on
this machine, so the instances, PostgreSQL, HAProxy and wrk share its cores.

    measure.py --service build/bench-service/server/lumedra-service [--duration 20s]

Build the service in Release first (bench/service/run-bench.sh does).
"""

import argparse
import re
import subprocess

from local_cluster import PUBLIC_PATH, ROOT, LocalCluster

SCRIPT = ROOT / "bench" / "service" / "consulta_puntos.lua"
CONNECTIONS = 64


def wrk(port, duration, new_connections):
    command = ["wrk", "-t2", f"-c{CONNECTIONS}", f"-d{duration}", "--latency", "-s", str(SCRIPT)]
    if new_connections:
        command += ["-H", "Connection: close"]
    output = subprocess.run(command + [f"https://127.0.0.1:{port}{PUBLIC_PATH}"],
                            check=True, capture_output=True, text=True).stdout
    rate = re.search(r"Requests/sec:\s+([\d.]+)", output).group(1)
    p99 = re.search(r"99%\s+(\S+)", output).group(1)
    failures = re.search(r"non-200 answers: .*", output).group(0)
    return f"{float(rate):,.0f} req/s, p99 {p99} ({failures})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", required=True)
    parser.add_argument("--duration", default="20s")
    arguments = parser.parse_args()
    with LocalCluster(arguments.service) as cluster:
        cluster.start_instance(0, "--demo")
        cluster.start_instance(1)
        cluster.start_haproxy()
        cluster.wait_server_status("service2", "UP")
        layouts = [("one instance, no HAProxy", cluster.direct_ports[0], None),
                   ("HAProxy, one instance", cluster.lb_port, "disable"),
                   ("HAProxy, two instances", cluster.lb_port, "enable")]
        for name, port, service2 in layouts:
            if service2:
                cluster.haproxy_command(f"{service2} server lumedra_services/service2")
            # A saturated instance may miss health checks: start each run with
            # HAProxy seeing the instances it should.
            cluster.wait_server_status("service1", "UP")
            cluster.wait_server_status("service2", "MAINT" if service2 == "disable" else "UP")
            for mode, new_connections in (("keep-alive", False), ("new connection", True)):
                print(f"{name:28} {mode:15} {wrk(port, arguments.duration, new_connections)}",
                      flush=True)


if __name__ == "__main__":
    main()
