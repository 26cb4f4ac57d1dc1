#!/usr/bin/env python3
"""Two lumedra-service instances on one PostgreSQL database behind HAProxy
(deploy/haproxy/haproxy.cfg), driven the way dashboards drive them while one
instance is stopped and later the other one dies:

1. clients save goals and ask for points through HAProxy, a connection per
   request, each client on a branch of its own with a rising goal value, all
   from 127.0.0.2, an address of their own;
2. instance 1 gets SIGTERM; HAProxy marks it down; it exits with status 0
   and is started again; HAProxy marks it up;
3. instance 2 is killed with SIGKILL; HAProxy marks it down; the clients go
   on for a while on instance 1.

No request may fail around the SIGTERM: the stopping instance answers every
connection it had accepted. Around the SIGKILL a request may fail only when
it was under way between the kill and HAProxy marking that instance down. Every acknowledged save must be in the
database afterwards: each branch holds its client's last acknowledged goals
or a later attempt's, never an older one, and its three levels together.
HAProxy names each client in the PROXY protocol's header: the instances' logs
show the clients' address, not HAProxy's.

    scale_out_test.py --service build/server/lumedra-service
"""

import argparse
import json
import os
import shutil
import signal
import sys
import threading
import time

from local_cluster import LocalCluster, NoPostgres, post_action

CLIENTS = 6
CLIENT_ADDRESS = "127.0.0.2"  # HAProxy's, and the direct requests', is 127.0.0.1
FIRST_BRANCH = 100
SKIP = 77  # ctest's SKIP_RETURN_CODE for this test
POINTS_ANSWER = {"resultados": 1, "operadores": [
    {"nombre_operador": "Operador", "puntos_reales": 1.0, "puntos_faltantes": 2.0}]}


class Client(threading.Thread):
    """Alternates guardaMetas (goals n, n+1, n+2) and consultaPuntos on its branch."""

    def __init__(self, port, branch, stop):
        super().__init__(daemon=True)
        self.port, self.branch, self.stop = port, branch, stop
        self.requests = []  # (start, end, action, ok, detail)
        self.acknowledged = 0  # the last goal value answered {"guardado":true}
        self.attempted = 0

    def run(self):
        value = 0
        while not self.stop.is_set():
            value += 1
            self.attempted = value
            self.timed("guardaMetas", lambda: post_action(
                self.port, "guardaMetas", source=CLIENT_ADDRESS, sucursal=self.branch,
                base=value, optima=value + 1, ideal=value + 2), {"guardado": True}, value)
            self.timed("consultaPuntos", lambda: post_action(
                self.port, "consultaPuntos", source=CLIENT_ADDRESS, sucursal=str(self.branch),
                tipo="Todos"), POINTS_ANSWER, None)

    def timed(self, action, send, expected, value):
        start = time.monotonic()
        try:
            status, body = send()
            ok, detail = status == 200 and json.loads(body) == expected, f"{status} {body}"
        except (OSError, ValueError) as error:
            ok, detail = False, f"{type(error).__name__}: {error}"
        self.requests.append((start, time.monotonic(), action, ok, detail))
        if ok and value is not None:
            self.acknowledged = value


def seed_csv():
    lines = []
    for branch in range(FIRST_BRANCH, FIRST_BRANCH + CLIENTS):
        lines += [f"sucursal,{branch},Sucursal {branch},0,1,2",
                  f"operador,{branch},Operador,Local,1",
                  f"puntos,{branch},Operador,1,2"]
    return "\n".join(lines) + "\n"


def run(service):
    problems = []
    with LocalCluster(service) as cluster:
        cluster.import_csv(seed_csv())
        cluster.start_instance(0)
        cluster.start_instance(1)
        cluster.start_haproxy()
        cluster.wait_server_status("service1", "UP")
        cluster.wait_server_status("service2", "UP")

        stop = threading.Event()
        clients = [Client(cluster.lb_port, FIRST_BRANCH + index, stop) for index in range(CLIENTS)]
        for client in clients:
            client.start()
        time.sleep(3)

        outages = []  # (stopped, marked down, name, whether requests under way may fail)
        stopped = cluster.signal_instance(0, signal.SIGTERM)
        outages.append((stopped, cluster.wait_server_status("service1", "DOWN"), "service1", False))
        status = cluster.wait_instance_exit(0)
        if status != 0:
            problems.append(f"instance 1 exited with {status} on SIGTERM")
        time.sleep(2)
        cluster.start_instance(0)
        cluster.wait_server_status("service1", "UP")
        time.sleep(2)

        killed = cluster.signal_instance(1, signal.SIGKILL)
        outages.append((killed, cluster.wait_server_status("service2", "DOWN"), "service2", True))
        time.sleep(3)
        stop.set()
        for client in clients:
            client.join(30)

        requests = [request for client in clients for request in client.requests]
        problems += check_failures(requests, outages)
        problems += check_saves(cluster, clients)
        problems += check_client_addresses(cluster)
        for _, marked_down, name, _ in outages:
            served = sum(1 for start, _, _, ok, _ in requests if ok and start > marked_down)
            if served == 0:
                problems.append(f"nothing was served after {name} was marked down")
        failed = sum(1 for request in requests if not request[3])
        print(f"scale-out: {len(requests)} requests through HAProxy, {failed} failed "
              f"while an instance was going down")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


def check_failures(requests, outages):
    """A failure is allowed only for a request under way while an instance
    was killed and HAProxy had not yet marked it down: an instance stopped
    with SIGTERM answers every request it had accepted."""
    problems = []
    for start, end, action, ok, detail in requests:
        if ok:
            continue
        during = [name for stopped, marked_down, name, may_fail in outages
                  if may_fail and start < marked_down and end > stopped]
        if during:
            print(f"allowed: {action} under way while {during[0]} went down: {detail}")
        else:
            problems.append(f"{action} failed outside an outage: {detail}")
    return problems


def check_client_addresses(cluster):
    """Every request the clients sent through HAProxy is logged under their
    own address; HAProxy's health checks (LOCAL headers) and the direct
    probes under 127.0.0.1."""
    problems = []
    for index in range(len(cluster.ports)):
        actions = [(client, action) for client, action in cluster.request_lines(index)
                   if action in ("guardaMetas", "consultaPuntos")]
        if not actions:
            problems.append(f"instance {index + 1} logged none of the clients' requests")
        others = sorted({client for client, _ in actions if client != CLIENT_ADDRESS})
        if others:
            problems.append(f"instance {index + 1} logged the clients' requests from "
                            f"{', '.join(others)}, not {CLIENT_ADDRESS}")
    return problems


def check_saves(cluster, clients):
    problems = []
    rows = cluster.postgres.query("SELECT codigo, meta_base, meta_optima, meta_ideal FROM sucursales")
    goals = {int(code): (int(base), int(optima), int(ideal)) for code, base, optima, ideal in rows}
    for client in clients:
        base, optima, ideal = goals[client.branch]
        if not client.acknowledged:
            problems.append(f"branch {client.branch}: no save was acknowledged")
        elif not client.acknowledged <= base <= client.attempted:
            problems.append(f"branch {client.branch}: the database holds goals {base}, the last "
                            f"acknowledged save was {client.acknowledged}")
        if (optima, ideal) != (base + 1, base + 2):
            problems.append(f"branch {client.branch}: goals {base}, {optima}, {ideal} "
                            f"do not come from one save")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", required=True, help="the lumedra-service executable")
    service = parser.parse_args().service
    cannot = 1 if os.environ.get("CI") == "true" else SKIP
    if shutil.which("haproxy") is None:
        print("scale-out test: haproxy is not installed (scripts/install-deps.sh)")
        return cannot
    try:
        return run(service)
    except NoPostgres as error:
        print(f"scale-out test: no PostgreSQL cluster: {error}")
        return cannot


if __name__ == "__main__":
    sys.exit(main())
