#!/usr/bin/env python3
"""A stand-in for a local Ollama server, for tests.

Listens on 127.0.0.1 and a free port, prints "PORT <n>" on its standard output,
and serves until its standard input ends.

  ollama_standin.py CONFIG_JSON LOG_FILE

Each request is appended to LOG_FILE as one JSON line:
{"method", "path", "headers" (lower-case names), "body" (text)}.

CONFIG_JSON (every key optional):
  "version":  the version /api/version reports
  "models":   the entries /api/tags lists
  "show":     model name -> the /api/show body for it (others get 404)
  "routes":   path -> a fixed answer that replaces the built-in one:
              {"status", "body" (text) | "json" (value), "content_type",
               "location", "delay_ms", "hang"}

/api/chat streams newline-delimited JSON (chunked). A request body holding
"standin": {"status", "steps": [...]} is played step by step:
  {"line": text}            text and "\\n"
  {"raw": text}             text as is
  {"hex": "ff fe"}          raw bytes
  {"big": n, "char": "a"}   n bytes of char, no line end
  {"lines": n, "text": t}   n lines "t" (or t with {i}), written in large pieces
  {"stamp": true}           {"written_ns": CLOCK_MONOTONIC ns} and "\\n", stamped just before the write
  {"pause_ms": n}
  {"close": true}           drop the connection without ending the body
  {"hang": true}            wait until the client goes away
Scripted replies, for whole agent turns: "replies" (in CONFIG, or replaced at
any time by POST /standin/replies with a JSON list) holds the answers of the
next /api/chat requests that carry no "standin", one reply per request, in
order. A reply (every key optional):
  {"thinking": t, "content": t, "split": n (content sent in n pieces),
   "tool_calls": [...], "pause_ms": n (before the done line),
   "hang": true (after the pieces, until the client goes away),
   "chunk_error": t (a chunk {"error": t} in place of the done line),
   "status": n, "error": t (a failed answer {"error": t} with that status),
   "prompt_eval_count": n, "eval_count": n}
GET /standin/replies answers how many replies are left. POST /standin/models
with a JSON list replaces the entries /api/tags lists (a model pulled or removed).
Without "standin" or replies, a model named in "show" gets three message
lines and a done line; any other model gets 404 {"error": ...}.
"""
import json
import select
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONFIG = {}
LOG_LOCK = threading.Lock()
REPLIES_LOCK = threading.Lock()
LOG_PATH = None


def log_request(method, path, headers, body):
    rec = {"method": method, "path": path,
           "headers": {k.lower(): v for k, v in headers.items()},
           "body": body.decode("utf-8", "replace")}
    with LOG_LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as f:
            f.write(json.dumps(rec) + "\n")


class Gone(Exception):
    pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def do_GET(self):
        self.handle_request("GET", b"")

    def do_POST(self):
        self.handle_request("POST", self.read_body())

    def handle_request(self, method, body):
        log_request(method, self.path, self.headers, body)
        try:
            route = CONFIG.get("routes", {}).get(self.path)
            if route is not None:
                return self.fixed(route)
            if self.path == "/api/version" and method == "GET":
                return self.send_json(200, {"version": CONFIG.get("version", "0.6.2")})
            if self.path == "/api/tags" and method == "GET":
                return self.send_json(200, {"models": CONFIG.get("models", [])})
            if self.path == "/api/show" and method == "POST":
                return self.show(body)
            if self.path == "/api/chat" and method == "POST":
                return self.chat(body)
            if self.path == "/standin/replies" and method == "POST":
                with REPLIES_LOCK:
                    CONFIG["replies"] = json.loads(body or b"[]")
                return self.send_json(200, {"left": len(CONFIG["replies"])})
            if self.path == "/standin/models" and method == "POST":
                CONFIG["models"] = json.loads(body or b"[]")
                return self.send_json(200, {"models": len(CONFIG["models"])})
            if self.path == "/standin/replies" and method == "GET":
                with REPLIES_LOCK:
                    return self.send_json(200, {"left": len(CONFIG.get("replies", []))})
            self.send_json(404, {"error": "not found"})
        except (Gone, BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    # -- answers ---------------------------------------------------------
    def send_raw(self, status, data, content_type, location=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def send_json(self, status, value):
        self.send_raw(status, json.dumps(value).encode(), "application/json; charset=utf-8")

    def fixed(self, route):
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000)
        if route.get("hang"):
            self.hang()
            return
        if "json" in route:
            data = json.dumps(route["json"]).encode()
        else:
            data = route.get("body", "").encode("utf-8", "surrogateescape")
        self.send_raw(route.get("status", 200), data, route.get("content_type", "application/json"),
                      route.get("location"))

    def show(self, body):
        try:
            model = json.loads(body).get("model")
        except Exception:
            return self.send_json(400, {"error": "invalid request"})
        shows = CONFIG.get("show", {})
        if model not in shows:
            return self.send_json(404, {"error": "model '%s' not found" % model})
        self.send_json(200, shows[model])

    def hang(self):
        """Waits until the client closes its side (or ten minutes)."""
        end = time.monotonic() + 600
        while time.monotonic() < end:
            r, _, _ = select.select([self.connection], [], [], 0.1)
            if r:
                try:
                    if not self.connection.recv(65536):
                        break
                except OSError:
                    break
        self.close_connection = True

    # -- chat ------------------------------------------------------------
    def chunk(self, data):
        if not data:
            return
        try:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
        except OSError:
            raise Gone()

    def start_stream(self, status):
        self.send_response(status)
        self.send_header("Content-Type", "application/x-ndjson")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()

    def end_stream(self):
        try:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            raise Gone()

    def chat(self, body):
        try:
            req = json.loads(body)
        except Exception:
            return self.send_json(400, {"error": "invalid JSON"})
        script = req.get("standin") if isinstance(req, dict) else None
        if script is None:
            with REPLIES_LOCK:
                replies = CONFIG.get("replies") or []
                reply = replies.pop(0) if replies else None
            if reply is not None:
                return self.play(req.get("model") if isinstance(req, dict) else None, reply)
        if script is None:
            model = req.get("model") if isinstance(req, dict) else None
            if model not in CONFIG.get("show", {}):
                return self.send_json(404, {"error": "model \"%s\" not found, try pulling it first" % model})
            self.start_stream(200)
            for word in ["Ho", "la", "!"]:
                self.chunk((json.dumps({"model": model, "message": {"role": "assistant", "content": word},
                                        "done": False}) + "\n").encode())
            self.chunk((json.dumps({"model": model, "message": {"role": "assistant", "content": ""},
                                    "done": True, "done_reason": "stop"}) + "\n").encode())
            return self.end_stream()
        self.start_stream(script.get("status", 200))
        for step in script.get("steps", []):
            if "line" in step:
                self.chunk(step["line"].encode("utf-8", "surrogateescape") + b"\n")
            elif "raw" in step:
                self.chunk(step["raw"].encode("utf-8", "surrogateescape"))
            elif "hex" in step:
                self.chunk(bytes.fromhex(step["hex"]))
            elif "big" in step:
                left = step["big"]
                piece = step.get("char", "a").encode() * (1 << 20)
                while left > 0:
                    n = min(left, len(piece))
                    self.chunk(piece[:n])
                    left -= n
            elif "lines" in step:
                text = step.get("text", '{"message":{"content":"x"},"done":false}')
                n = step["lines"]
                if "{i}" in text:
                    data = "".join(text.replace("{i}", str(i)) + "\n" for i in range(n)).encode()
                else:
                    data = (text + "\n").encode() * n
                for at in range(0, len(data), 65536):
                    self.chunk(data[at:at + 65536])
            elif "stamp" in step:
                self.chunk(b'{"written_ns":%d}\n' % time.monotonic_ns())
            elif "pause_ms" in step:
                time.sleep(step["pause_ms"] / 1000)
            elif step.get("close"):
                self.close_connection = True
                try:
                    self.connection.shutdown(2)
                except OSError:
                    pass
                return
            elif step.get("hang"):
                return self.hang()
        self.end_stream()


    def play(self, model, reply):
        """Streams one scripted reply as Ollama would."""
        if "error" in reply:
            return self.send_json(reply.get("status", 500), {"error": reply["error"]})
        self.start_stream(200)

        def send(message, **extra):
            line = {"model": model, "message": dict({"role": "assistant", "content": ""}, **message), "done": False}
            line.update(extra)
            self.chunk((json.dumps(line) + "\n").encode())

        if reply.get("thinking"):
            send({"thinking": reply["thinking"]})
        content = reply.get("content", "")
        if content:
            n = max(1, int(reply.get("split", 1)))
            size = -(-len(content) // n)
            for at in range(0, len(content), size):
                send({"content": content[at:at + size]})
        if reply.get("tool_calls"):
            send({"tool_calls": reply["tool_calls"]})
        if reply.get("hang"):
            return self.hang()
        if reply.get("pause_ms"):
            time.sleep(reply["pause_ms"] / 1000)
        if "chunk_error" in reply:
            self.chunk((json.dumps({"error": reply["chunk_error"]}) + "\n").encode())
            return self.end_stream()
        done = {"model": model, "message": {"role": "assistant", "content": ""}, "done": True, "done_reason": "stop",
                "prompt_eval_count": reply.get("prompt_eval_count", 20), "eval_count": reply.get("eval_count", 5)}
        self.chunk((json.dumps(done) + "\n").encode())
        self.end_stream()


def main():
    global CONFIG, LOG_PATH
    CONFIG = json.loads(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else {}
    LOG_PATH = sys.argv[2] if len(sys.argv) > 2 else "/dev/null"
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        while sys.stdin.buffer.read(65536):
            pass
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
