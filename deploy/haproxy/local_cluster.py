"""The scale-out layout on one machine, for the scale-out test and measure.py:
a throwaway PostgreSQL cluster, lumedra-service instances on loopback ports
sharing its database, and HAProxy with deploy/haproxy/haproxy.cfg in front.
Each instance has two ports: HAProxy's, which takes the PROXY protocol's
header from HAProxy's address (127.0.0.1) only, and one for direct requests.

Everything lives in one temporary folder and is stopped and removed on exit
from the `with` block, also when the block fails.
"""

import csv
import http.client
import io
import json
import os
import pathlib
import shutil
import socket
import ssl
import subprocess
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CERTS = ROOT / "tests" / "certs"
CA_FILE = CERTS / "test-ca.pem"
DB_HOST = "localhost,1433"
PUBLIC_PATH = "/phpapi/consultaPuntosOperadores.php"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what}: not within {seconds} s")
        time.sleep(0.05)


def tls_context():
    context = ssl.create_default_context(cafile=str(CA_FILE))
    context.check_hostname = True
    return context


def request(port, method, path, body=None, timeout=10, source=None):
    """One request on a connection of its own, as the dashboard sends them,
    from the loopback address `source` when given. Returns (status, body
    text); raises OSError when the connection fails."""
    connection = http.client.HTTPSConnection("localhost", port, timeout=timeout,
                                             context=tls_context(),
                                             source_address=(source, 0) if source else None)
    try:
        headers = {"Content-Type": "application/json"} if body is not None else {}
        payload = json.dumps(body).encode() if body is not None else None
        connection.request(method, path, body=payload, headers=headers)
        answer = connection.getresponse()
        return answer.status, answer.read().decode()
    finally:
        connection.close()


def post_action(port, action, source=None, **members):
    return request(port, "POST", PUBLIC_PATH, {"db_host": DB_HOST, "action": action, **members},
                   source=source)


def healthy(port):
    try:
        return request(port, "GET", "/healthz", timeout=2)[0] == 200
    except OSError:
        return False


class NoPostgres(RuntimeError):
    """No PostgreSQL cluster could be started on this machine."""


class Postgres:
    """The throwaway cluster the service's own tests use, made by
    tests/server/postgres-for-tests.sh: its own folder, a free loopback port,
    a generated password."""

    SCRIPT = ROOT / "tests" / "server" / "postgres-for-tests.sh"

    def __init__(self):
        self.control = None
        self.connection = None

    def start(self):
        made = subprocess.run(
            ["bash", "-c", f'source "{self.SCRIPT}"; lumedra_start_test_postgres >&2; '
                           'printf "%s\\n" "${LUMEDRA_TEST_POSTGRES:-}" '
                           '"${LUMEDRA_TEST_POSTGRES_CTL:-}"'],
            check=True, capture_output=True, text=True)
        self.connection, self.control = made.stdout.splitlines()
        if not self.connection:
            raise NoPostgres(made.stderr.strip())

    def stop(self):
        if self.control:
            subprocess.run([self.control, "stop", "-m", "fast"], capture_output=True)
            shutil.rmtree(pathlib.Path(self.control).parent, ignore_errors=True)

    def conninfo(self):
        """The connection string without the password, as the configuration wants it."""
        return self.connection.rsplit(" password=", 1)[0]

    def password(self):
        return self.connection.rsplit(" password=", 1)[1]

    def query(self, sql):
        result = subprocess.run(["psql", self.connection, "-v", "ON_ERROR_STOP=1", "-At",
                                 "-F", ",", "-c", sql],
                                check=True, capture_output=True, text=True)
        return list(csv.reader(io.StringIO(result.stdout)))


class LocalCluster:
    def __init__(self, service, instances=2):
        self.service = str(service)
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="lumedra-scale-out-"))
        self.postgres = Postgres()
        # HAProxy's port of each instance, and the one for direct requests.
        self.ports = [free_port() for _ in range(instances)]
        self.direct_ports = [free_port() for _ in range(instances)]
        self.processes = [None] * instances
        self.lb_port = free_port()
        self.haproxy = None
        self.stats_socket = self.folder / "haproxy.sock"

    def __enter__(self):
        try:
            self.postgres.start()
            password_file = self.folder / "db-password"
            password_file.write_text(self.postgres.password() + "\n")
            for index, port in enumerate(self.ports):
                self.config(index).write_text(json.dumps({
                    "listen_address": "127.0.0.1",
                    "ports": [port, self.direct_ports[index]],
                    # The header names each client, so the log shows it and
                    # max_connections_per_client counts per client, not all
                    # of them as HAProxy's one address.
                    "proxy_protocol": {"ports": [port], "from": ["127.0.0.1"]},
                    "certificate": str(CERTS / "server-valid.pem"),
                    "private_key": str(CERTS / "server-valid.key"),
                    "log_file": str(self.log(index)),
                    "databases": {DB_HOST: {"postgresql": self.postgres.conninfo(),
                                            "password_file": str(password_file),
                                            "pool_size": 4}},
                }))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        for process in [self.haproxy] + self.processes:
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        self.postgres.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def config(self, index):
        return self.folder / f"service{index + 1}.json"

    def log(self, index):
        return self.folder / f"service{index + 1}.log"

    def request_lines(self, index):
        """(client address, action) of each request line in the instance's log."""
        lines = []
        for line in self.log(index).read_text(errors="replace").splitlines():
            fields = line.split(" ")
            # time, client, action, status, duration; events have other words.
            if len(fields) == 5 and fields[3].isdigit() and fields[4].endswith("ms"):
                lines.append((fields[1], fields[2]))
        return lines

    def run_service(self, *arguments):
        return subprocess.run([self.service, *arguments], check=True, capture_output=True,
                              text=True)

    def import_csv(self, text):
        data = self.folder / "data.csv"
        data.write_text(text)
        self.run_service("import", str(data), "--config", str(self.config(0)))

    def start_instance(self, index, *arguments):
        stderr = open(self.folder / f"service{index + 1}.err", "ab")
        self.processes[index] = subprocess.Popen(
            [self.service, "--config", str(self.config(index)), *arguments], stderr=stderr)
        stderr.close()
        wait_until(lambda: self.alive(index) and healthy(self.direct_ports[index]), 30,
                   f"instance {index + 1} healthy")

    def alive(self, index):
        process = self.processes[index]
        if process.poll() is not None:
            raise RuntimeError(f"instance {index + 1} exited with {process.returncode}: "
                               + self.log_tail(index))
        return True

    def log_tail(self, index):
        return (self.folder / f"service{index + 1}.err").read_text(errors="replace")[-2000:]

    def signal_instance(self, index, number):
        self.processes[index].send_signal(number)
        return time.monotonic()

    def wait_instance_exit(self, index, seconds=30):
        return self.processes[index].wait(seconds)

    def start_haproxy(self):
        environment = dict(os.environ,
                           LUMEDRA_LB_BIND=f"127.0.0.1:{self.lb_port}",
                           LUMEDRA_SERVICE_1=f"127.0.0.1:{self.ports[0]}",
                           LUMEDRA_SERVICE_2=f"127.0.0.1:{self.ports[-1]}",
                           LUMEDRA_SERVICE_NAME="localhost",
                           LUMEDRA_SERVICE_CA=str(CA_FILE),
                           LUMEDRA_LB_STATS_SOCKET=str(self.stats_socket))
        log = open(self.folder / "haproxy.log", "ab")
        self.haproxy = subprocess.Popen(["haproxy", "-db", "-f", str(HERE / "haproxy.cfg")],
                                        env=environment, stdout=log, stderr=log)
        log.close()
        wait_until(self.haproxy_ready, 10, "HAProxy's stats socket")

    def haproxy_ready(self):
        if self.haproxy.poll() is not None:
            raise RuntimeError(f"HAProxy exited with {self.haproxy.returncode}: "
                               + (self.folder / "haproxy.log").read_text(errors="replace"))
        return self.stats_socket.exists()

    def haproxy_command(self, command):
        with socket.socket(socket.AF_UNIX) as admin:
            admin.connect(str(self.stats_socket))
            admin.sendall(command.encode() + b"\n")
            answer = b""
            while chunk := admin.recv(65536):
                answer += chunk
        return answer.decode()

    def server_status(self, name):
        """HAProxy's view of one instance: "UP", "DOWN", "MAINT", "UP 1/2"…"""
        rows = csv.DictReader(io.StringIO(self.haproxy_command("show stat").lstrip("# ")))
        for row in rows:
            if row["pxname"] == "lumedra_services" and row["svname"] == name:
                return row["status"]
        raise KeyError(name)

    def wait_server_status(self, name, status, seconds=30):
        wait_until(lambda: self.server_status(name) == status, seconds,
                   f"HAProxy marks {name} {status}")
        return time.monotonic()
