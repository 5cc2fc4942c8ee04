#!/usr/bin/env python3
"""Shares a rendered diagram on the public stack-diagram gallery, or deletes or
lists posts.

Nothing is sent without --yes: without it, `submit` only prints exactly what
would be sent. The gallery answers a post id, its address and a delete token;
they are kept in <image>.share.json beside the image so that `delete` can find
the token again.

Usage:
  share.py submit IMAGE.png --title TITLE [--description TEXT] [--author NAME] [--page PAGE.html] [--yes]
  share.py delete POST_ID [--token TOKEN | --record IMAGE.png.share.json] [--yes]
  share.py list [--limit N]
The gallery's address is $STACK_DIAGRAM_GALLERY; without it nothing is sent.
"""
import argparse
import base64
import json
import os
import sys
import urllib.error
import urllib.request

MAX_IMAGE = 8 * 1024 * 1024
MAX_PAGE = 4 * 1024 * 1024
TIMEOUT = 30


def gallery():
    address = os.environ.get("STACK_DIAGRAM_GALLERY", "").strip()
    if not address:
        raise SystemExit("share.py: no gallery is configured; set STACK_DIAGRAM_GALLERY to its address")
    return address.rstrip("/")


def request(method, path, body=None, token=None):
    url = gallery() + path
    if not (url.startswith("https://") or url.startswith("http://")):
        raise SystemExit("share.py: the gallery address must be http(s): %s" % url)
    data = None
    headers = {"Accept": "application/json", "User-Agent": "stack-diagram-share/1"}
    if body is not None:
        data = json.dumps(body).encode("utf-8")
        headers["Content-Type"] = "application/json"
    if token:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=TIMEOUT) as resp:
            raw = resp.read(1 << 20)
    except urllib.error.HTTPError as e:
        detail = e.read(4096).decode("utf-8", "replace")
        raise SystemExit("share.py: the gallery answered %d: %s" % (e.code, detail.strip()))
    except (urllib.error.URLError, OSError) as e:
        raise SystemExit("share.py: could not reach the gallery: %s" % e)
    if not raw:
        return {}
    try:
        return json.loads(raw.decode("utf-8"))
    except ValueError:
        raise SystemExit("share.py: the gallery's answer is not JSON")


def read_limited(path, limit, what):
    size = os.path.getsize(path)
    if size > limit:
        raise SystemExit("share.py: the %s is %d bytes, more than the %d allowed" % (what, size, limit))
    with open(path, "rb") as f:
        return f.read()


def submit(args):
    image = read_limited(args.image, MAX_IMAGE, "image")
    if not image.startswith(b"\x89PNG\r\n\x1a\n"):
        raise SystemExit("share.py: %s is not a PNG" % args.image)
    body = {"title": args.title, "description": args.description or "", "author": args.author or "",
            "image": base64.b64encode(image).decode("ascii")}
    if args.page:
        body["page"] = read_limited(args.page, MAX_PAGE, "page").decode("utf-8")
    print("Will send to %s/posts:" % gallery())
    print("  title:       %s" % body["title"])
    print("  description: %s" % (body["description"] or "(none)"))
    print("  author:      %s" % (body["author"] or "(anonymous)"))
    print("  image:       %s (%d bytes, PNG)" % (args.image, len(image)))
    print("  page:        %s" % (("%s (%d bytes)" % (args.page, len(body["page"]))) if args.page else "(none)"))
    print("The post will be public.")
    if not args.yes:
        print("Nothing was sent. Run again with --yes once the user has agreed to this content.")
        return 0
    answer = request("POST", "/posts", body)
    post_id, url, token = answer.get("id"), answer.get("url"), answer.get("deleteToken")
    if not post_id:
        raise SystemExit("share.py: the gallery did not answer a post id")
    record = args.image + ".share.json"
    with open(record, "w", encoding="utf-8") as f:
        json.dump({"id": post_id, "url": url, "deleteToken": token, "gallery": gallery()}, f, indent=2)
        f.write("\n")
    os.chmod(record, 0o600)
    print("Shared: %s" % (url or post_id))
    print("Delete token kept in %s" % record)
    return 0


def delete(args):
    token = args.token
    if not token and args.record:
        with open(args.record, encoding="utf-8") as f:
            token = json.load(f).get("deleteToken")
    if not token:
        raise SystemExit("share.py: a delete needs --token or --record")
    if not args.yes:
        print("Will delete post %s from %s. Run again with --yes to do it." % (args.post_id, gallery()))
        return 0
    request("DELETE", "/posts/" + urllib.request.quote(args.post_id, safe=""), token=token)
    print("Deleted %s" % args.post_id)
    return 0


def list_posts(args):
    answer = request("GET", "/posts?limit=%d" % max(1, min(args.limit, 100)))
    for post in answer.get("posts", []):
        print("%s  %s  %s" % (post.get("id", "?"), post.get("title", ""), post.get("url", "")))
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(description="Share diagrams on the public gallery.")
    sub = ap.add_subparsers(dest="command", required=True)
    s = sub.add_parser("submit")
    s.add_argument("image")
    s.add_argument("--title", required=True)
    s.add_argument("--description")
    s.add_argument("--author")
    s.add_argument("--page")
    s.add_argument("--yes", action="store_true")
    d = sub.add_parser("delete")
    d.add_argument("post_id")
    d.add_argument("--token")
    d.add_argument("--record")
    d.add_argument("--yes", action="store_true")
    li = sub.add_parser("list")
    li.add_argument("--limit", type=int, default=20)
    args = ap.parse_args(argv)
    return {"submit": submit, "delete": delete, "list": list_posts}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
