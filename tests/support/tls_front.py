#!/usr/bin/env python3
"""TLS in front of the scripted test server, for platforms whose TLS library
cannot serve: Wine's Schannel has no server side, yet the dashboard's clients
must still be tested against real HTTPS with their certificate checks on.

    tls_front.py CERTS_DIR -- COMMAND [ARGUMENT...]

Runs COMMAND with LUMEDRA_TLS_FRONT=127.0.0.1:<control port> in its
environment and exits with its status. A scripted listener that finds that
variable listens in plain TCP on 127.0.0.1 and asks the front, one line per
control connection, to serve TLS for it:

    open <certificate> <plain port> <port, 0 for any>  ->  ok <port> | error <why>
    close <port>                                       ->  ok

"open" listens on 127.0.0.1 and, when the machine has it, the same port of
::1, presents CERTS_DIR/<certificate>.pem and .key, offers HTTP/1.1 only, and
relays each client, once its handshake is done, to the plain port. "close"
stops listening there and cuts that port's connections, as a stopped service
would. A connection reset on one side is a reset on the other.
"""

import asyncio
import errno
import os
import ssl
import sys

PORT_ATTEMPTS = 20
RELAY_CHUNK = 65536
# A server that closes sends its close_notify and closes the connection; it
# does not wait for the client's, which Qt's clients never send back.
CLOSE_NOTIFY_WAIT_S = 0.05


class Front:
    def __init__(self, certs_dir):
        self.certs_dir = certs_dir
        self.ports = {}  # port -> (servers, set of relay tasks)

    def tls_context(self, certificate):
        if not certificate.replace("-", "").isalnum():
            raise ValueError(f"not a certificate name: {certificate}")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.set_alpn_protocols(["http/1.1"])
        base = os.path.join(self.certs_dir, certificate)
        context.load_cert_chain(base + ".pem", base + ".key")
        return context

    async def open(self, certificate, plain_port, port):
        context = self.tls_context(certificate)
        relays = set()
        wanted_any = port == 0

        async def serve(client_reader, client_writer):
            task = asyncio.current_task()
            relays.add(task)
            try:
                await relay(client_reader, client_writer, plain_port)
            finally:
                relays.discard(task)

        for _ in range(PORT_ATTEMPTS):
            servers = [await asyncio.start_server(serve, "127.0.0.1", port, ssl=context,
                                                ssl_shutdown_timeout=CLOSE_NOTIFY_WAIT_S)]
            port = servers[0].sockets[0].getsockname()[1]
            try:
                servers.append(await asyncio.start_server(serve, "::1", port, ssl=context,
                                                   ssl_shutdown_timeout=CLOSE_NOTIFY_WAIT_S))
            except OSError as error:
                if error.errno != errno.EADDRINUSE:
                    self.ports[port] = (servers, relays)
                    return port  # no IPv6 loopback here: one address is all there is
                servers[0].close()
                if not wanted_any:
                    raise
                port = 0
                continue
            self.ports[port] = (servers, relays)
            return port
        raise OSError("no port free on both loopback addresses")

    def close(self, port):
        servers, relays = self.ports.pop(port, ([], set()))
        for server in servers:
            server.close()
        for task in list(relays):
            task.cancel()

    async def control(self, reader, writer):
        try:
            words = (await reader.readline()).decode().split()
            if words[:1] == ["open"] and len(words) == 4:
                port = await self.open(words[1], int(words[2]), int(words[3]))
                answer = f"ok {port}"
            elif words[:1] == ["close"] and len(words) == 2:
                self.close(int(words[1]))
                answer = "ok"
            else:
                answer = f"error unknown request {' '.join(words)}"
        except (OSError, ValueError, ssl.SSLError) as error:
            answer = f"error {error}"
        writer.write(answer.encode() + b"\n")
        await writer.drain()
        writer.close()


async def relay(client_reader, client_writer, plain_port):
    try:
        plain_reader, plain_writer = await asyncio.open_connection("127.0.0.1", plain_port)
    except OSError:
        client_writer.transport.abort()
        return
    directions = [asyncio.ensure_future(pump(client_reader, plain_writer)),
                  asyncio.ensure_future(pump(plain_reader, client_writer))]
    try:
        done, _ = await asyncio.wait(directions, return_when=asyncio.FIRST_COMPLETED)
        reset = any(task.result() == "reset" for task in done)
    except asyncio.CancelledError:
        reset = True
    for task in directions:
        task.cancel()
    for writer in (client_writer, plain_writer):
        if reset:
            writer.transport.abort()
        else:
            writer.close()


async def pump(reader, writer):
    """Copies until the end of input; says whether that end was a reset."""
    try:
        while chunk := await reader.read(RELAY_CHUNK):
            writer.write(chunk)
            await writer.drain()
        return "end"
    except (ConnectionError, ssl.SSLError):
        return "reset"


def quiet_about_clients(loop, context):
    # Clients that refuse the certificate or vanish mid-handshake are what the
    # tests provoke; anything else is a fault of the front and is shown.
    if isinstance(context.get("exception"), (ConnectionError, ssl.SSLError)):
        return
    loop.default_exception_handler(context)


async def main(certs_dir, command):
    asyncio.get_running_loop().set_exception_handler(quiet_about_clients)
    front = Front(certs_dir)
    control = await asyncio.start_server(front.control, "127.0.0.1", 0)
    control_port = control.sockets[0].getsockname()[1]
    environment = dict(os.environ, LUMEDRA_TLS_FRONT=f"127.0.0.1:{control_port}")
    child = await asyncio.create_subprocess_exec(*command, env=environment)
    return await child.wait()


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    status = asyncio.run(main(sys.argv[1], sys.argv[3:]))
    sys.exit(status if status >= 0 else 128 - status)
