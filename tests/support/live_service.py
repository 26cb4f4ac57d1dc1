#!/usr/bin/env python3
"""The real service, natively, for a test suite of the Windows dashboard that
runs under Wine:

    live_service.py CERTS_DIR -- COMMAND [ARGUMENT...]

Starts $LUMEDRA_SERVICE_BINARY (a Linux lumedra-service) on the demo data in a
folder of its own, on a free port of 127.0.0.1, presenting
CERTS_DIR/server-valid.pem. No network may save goals ("saves_from": []):
only a client certificate of CERTS_DIR/clients-ca.pem that CERTS_DIR/clients.crl
does not revoke lets a save through. Runs COMMAND with
LUMEDRA_LIVE_SERVICE=https://localhost:<port> in its environment, stops the
service, and exits with COMMAND's status; the service's log follows.

Without LUMEDRA_SERVICE_BINARY, COMMAND runs without the variable (its tests
skip, saying why).
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

START_TIMEOUT_S = 30
LISTENING = re.compile(r"listening on https://127\.0\.0\.1:(\d+)")


def configuration(certs_dir, folder):
    return {
        "listen_address": ["127.0.0.1"],
        "ports": [0],
        "certificate": os.path.join(certs_dir, "server-valid.pem"),
        "private_key": os.path.join(certs_dir, "server-valid.key"),
        "saves_from": [],
        "client_certificates": {
            "ca": os.path.join(certs_dir, "clients-ca.pem"),
            "crl": os.path.join(certs_dir, "clients.crl"),
        },
        "databases": {
            "localhost,1433": {"sqlite": os.path.join(folder, "lumedra.db"), "pool_size": 2},
        },
    }


def start_service(binary, config_file, log_file):
    """The service process and its port, once its log says it listens."""
    with open(log_file, "w", encoding="utf-8") as log:
        service = subprocess.Popen([binary, "--config", config_file, "--demo"], stderr=log)
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline and service.poll() is None:
        with open(log_file, encoding="utf-8") as log:
            if found := LISTENING.search(log.read()):
                return service, int(found.group(1))
        time.sleep(0.1)
    service.kill()
    service.wait()
    with open(log_file, encoding="utf-8") as log:
        sys.exit("live_service.py: the service did not start:\n" + log.read())


def stop_service(service):
    """As its unit stops it; killed if it does not end in time."""
    service.send_signal(signal.SIGTERM)
    try:
        service.wait(timeout=START_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        service.kill()
        service.wait()
        raise


def main(certs_dir, command):
    binary = os.environ.get("LUMEDRA_SERVICE_BINARY")
    if not binary:
        return subprocess.call(command)
    with tempfile.TemporaryDirectory(prefix="lumedra-live-service-") as folder:
        config_file = os.path.join(folder, "service.json")
        with open(config_file, "w", encoding="utf-8") as out:
            json.dump(configuration(os.path.abspath(certs_dir), folder), out)
        log_file = os.path.join(folder, "service.log")
        service, port = start_service(binary, config_file, log_file)
        try:
            environment = dict(os.environ, LUMEDRA_LIVE_SERVICE=f"https://localhost:{port}")
            status = subprocess.call(command, env=environment)
        finally:
            stop_service(service)
        with open(log_file, encoding="utf-8") as log:
            sys.stdout.write("--- service log ---\n" + log.read())
        return status


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    status = main(sys.argv[1], sys.argv[3:])
    sys.exit(status if status >= 0 else 128 - status)
