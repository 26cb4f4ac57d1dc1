"""The scale-out layout on one machine, for the scale-out test and measure.py:
a throwaway PostgreSQL cluster, lumedra-service instances on loopback ports
sharing its database, and HAProxy with deploy/haproxy/haproxy.cfg in front.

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
import signal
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
DB_PASSWORD = "scale-out-test"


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


def request(port, method, path, body=None, timeout=10):
    """One request on a connection of its own, as the dashboard sends them.
    Returns (status, body text); raises OSError when the connection fails."""
    connection = http.client.HTTPSConnection("localhost", port, timeout=timeout,
                                             context=tls_context())
    try:
        headers = {"Content-Type": "application/json"} if body is not None else {}
        payload = json.dumps(body).encode() if body is not None else None
        connection.request(method, path, body=payload, headers=headers)
        answer = connection.getresponse()
        return answer.status, answer.read().decode()
    finally:
        connection.close()


def post_action(port, action, **members):
    return request(port, "POST", PUBLIC_PATH, {"db_host": DB_HOST, "action": action, **members})


def healthy(port):
    try:
        return request(port, "GET", "/healthz", timeout=2)[0] == 200
    except OSError:
        return False


class Postgres:
    """A cluster of its own on a free loopback port, run as the postgres user
    when started by root (PostgreSQL refuses to run as root)."""

    def __init__(self, folder):
        versions = sorted(pathlib.Path("/usr/lib/postgresql").iterdir(),
                          key=lambda path: int(path.name))
        self.bin = versions[-1] / "bin"
        self.folder = folder / "postgres"
        self.port = free_port()
        self.as_owner = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []

    def run(self, *command):
        subprocess.run(self.as_owner + list(command), check=True, stdout=subprocess.DEVNULL,
                       cwd=self.folder)

    def start(self):
        self.folder.mkdir()
        if self.as_owner:
            shutil.chown(self.folder, "postgres", "postgres")
        data = self.folder / "data"
        self.run(str(self.bin / "initdb"), "-D", str(data), "-U", "postgres", "-E", "UTF8",
                 "--auth-local=trust", "--auth-host=scram-sha-256")
        self.run(str(self.bin / "pg_ctl"), "-D", str(data), "-l", str(self.folder / "log"),
                 "-w", "-o", f"-p {self.port} -k {self.folder} -c listen_addresses=127.0.0.1",
                 "start")
        self.psql("postgres", f"CREATE ROLE lumedra LOGIN PASSWORD '{DB_PASSWORD}'")
        self.psql("postgres", "CREATE DATABASE lumedra OWNER lumedra ENCODING 'UTF8' "
                              "TEMPLATE template0")

    def stop(self):
        data = self.folder / "data"
        if (data / "postmaster.pid").exists():
            self.run(str(self.bin / "pg_ctl"), "-D", str(data), "-m", "fast", "-w", "stop")

    def psql(self, database, sql):
        result = subprocess.run(
            self.as_owner + [str(self.bin / "psql"), "-h", str(self.folder), "-p", str(self.port),
                             "-U", "postgres", "-d", database, "-v", "ON_ERROR_STOP=1", "-At",
                             "-F", ",", "-c", sql],
            check=True, capture_output=True, text=True, cwd=self.folder)
        return list(csv.reader(io.StringIO(result.stdout)))

    def conninfo(self):
        return f"host=127.0.0.1 port={self.port} dbname=lumedra user=lumedra"


class LocalCluster:
    def __init__(self, service, instances=2):
        self.service = str(service)
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="lumedra-scale-out-"))
        self.folder.chmod(0o755)
        self.postgres = Postgres(self.folder)
        self.ports = [free_port() for _ in range(instances)]
        self.processes = [None] * instances
        self.lb_port = free_port()
        self.haproxy = None
        self.stats_socket = self.folder / "haproxy.sock"

    def __enter__(self):
        try:
            self.postgres.start()
            password_file = self.folder / "db-password"
            password_file.write_text(DB_PASSWORD + "\n")
            for index, port in enumerate(self.ports):
                self.config(index).write_text(json.dumps({
                    "listen_address": "127.0.0.1",
                    "ports": [port],
                    "certificate": str(CERTS / "server-valid.pem"),
                    "private_key": str(CERTS / "server-valid.key"),
                    "log_file": str(self.folder / f"service{index + 1}.log"),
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
        wait_until(lambda: self.alive(index) and healthy(self.ports[index]), 30,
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
