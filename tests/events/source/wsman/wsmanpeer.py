#!/usr/bin/env python3
"""A loopback WS-Management listener that answers like a Windows computer's WinRM service.

It serves the events of a folder of .evtx files: each Enumerate runs its WQL text through
corvane-query (our own reader and query engine, so both sides agree on what the query means)
and hands the objects out in batches of MaxElements, in envelopes kept below MaxEnvelopeSize,
as WinRM renders WMI objects: one element per property, arrays as repeated elements, Null as
xsi:nil, date-times as cim:Datetime; a log's NumberOfRecords is the count of its events. Over
HTTPS, logins are NTLMv2 carried in "Negotiate" (as WinRM offers it, or in "NTLM" alone when
asked), SPNEGO through python3-gssapi (Kerberos with a keytab named by KRB5_KTNAME) and, when
asked, Basic; their TLS channel binding (tls-server-end-point of the listener's certificate) is
checked as --cbt-hardening-level says, as WinRM's CbtHardeningLevel: a wrong one is refused
unless "none", a missing one too when "strict". Over plain HTTP (--http) it is WinRM's default
listener: SPNEGO logins through the system's GSS-API (NTLM by gss-ntlmssp, whose account file
the peer writes from --account; Kerberos with a keytab named by KRB5_KTNAME), every body sealed
as multipart/encrypted, plain bodies and Basic refused. A few switches make it misbehave the
ways a real computer or network can.

Prints "PORT <n>" once it listens, "PULL <context>" as each Pull comes, "RELEASE <context> <To>"
for each Release it gets, "LOGIN <mechanism> <user>" for each HTTP login, "BINDING <ok, absent or
wrong> <mechanism>" for each NTLM or SPNEGO login over HTTPS, and "CLEAR <what>" whenever
something reached it over HTTP that must never travel in the clear (a body, Basic, a password).
Uses the Python standard library, the openssl program to make its certificate and, over HTTP
and for SPNEGO over HTTPS, python3-gssapi.
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import uuid
import json
from xml.etree import ElementTree
from xml.sax.saxutils import escape

NS = {
    "s": "http://www.w3.org/2003/05/soap-envelope",
    "a": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
    "n": "http://schemas.xmlsoap.org/ws/2004/09/enumeration",
    "w": "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd",
}
CLASS_NS = "http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/"
ACTIONS = "http://schemas.xmlsoap.org/ws/2004/09/enumeration/"
DATETIME_PROPERTIES = {"timegenerated", "timewritten"}
BOUNDARY = b"--Encrypted Boundary"
SPNEGO_PROTOCOL = b"application/HTTP-SPNEGO-session-encrypted"
SEALED_TYPE = 'multipart/encrypted;protocol="%s";boundary="Encrypted Boundary"' % \
    SPNEGO_PROTOCOL.decode()
NTLM_OID = "1.3.6.1.4.1.311.2.2.10"


# -- MD4 (hashlib's may be missing where OpenSSL keeps it in its legacy provider) ------------

def md4(data):
    try:
        return hashlib.new("md4", data).digest()
    except ValueError:
        pass
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rotl(v, s): v &= 0xFFFFFFFF; return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    message = bytearray(data)
    length = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    message.append(0x80)
    while len(message) % 64 != 56:
        message.append(0)
    message += struct.pack("<Q", length)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for chunk in range(0, len(message), 64):
        x = struct.unpack("<16I", message[chunk:chunk + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k = i
            s = (3, 7, 11, 19)[i % 4]
            if i % 4 == 0: a = rotl(a + f(b, c, d) + x[k], s)
            elif i % 4 == 1: d = rotl(d + f(a, b, c) + x[k], s)
            elif i % 4 == 2: c = rotl(c + f(d, a, b) + x[k], s)
            else: b = rotl(b + f(c, d, a) + x[k], s)
        for i in range(16):
            k = (i % 4) * 4 + i // 4
            s = (3, 5, 9, 13)[i % 4]
            if i % 4 == 0: a = rotl(a + g(b, c, d) + x[k] + 0x5A827999, s)
            elif i % 4 == 1: d = rotl(d + g(a, b, c) + x[k] + 0x5A827999, s)
            elif i % 4 == 2: c = rotl(c + g(d, a, b) + x[k] + 0x5A827999, s)
            else: b = rotl(b + g(c, d, a) + x[k] + 0x5A827999, s)
        for i in range(16):
            k = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i]
            s = (3, 9, 11, 15)[i % 4]
            if i % 4 == 0: a = rotl(a + h(b, c, d) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 1: d = rotl(d + h(a, b, c) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 2: c = rotl(c + h(d, a, b) + x[k] + 0x6ED9EBA1, s)
            else: b = rotl(b + h(c, d, a) + x[k] + 0x6ED9EBA1, s)
        a, b, c, d = [(v + w) & 0xFFFFFFFF for v, w in zip((a, b, c, d), (aa, bb, cc, dd))]
    return struct.pack("<4I", a, b, c, d)


# -- NTLMv2, the server's side -------------------------------------------------------------

def av_pairs(domain, computer, filetime):
    def pair(av_id, value):
        return struct.pack("<HH", av_id, len(value)) + value
    return (pair(2, domain.encode("utf-16-le")) + pair(1, computer.encode("utf-16-le")) +
            pair(4, (domain.lower() + ".test").encode("utf-16-le")) +
            pair(7, struct.pack("<Q", filetime)) + pair(0, b""))


def challenge_message(server_challenge, target_info):
    flags = 0x00000001 | 0x00000200 | 0x00008000 | 0x00080000 | 0x00800000 | 0x20000000 | \
        0x80000000 | 0x00000004 | 0x00010000
    target = "WIN1".encode("utf-16-le")
    header_size = 48
    return (b"NTLMSSP\0" + struct.pack("<I", 2) +
            struct.pack("<HHI", len(target), len(target), header_size) +
            struct.pack("<I", flags) + server_challenge + b"\0" * 8 +
            struct.pack("<HHI", len(target_info), len(target_info), header_size + len(target)) +
            target + target_info)


def field(message, at):
    length, _, offset = struct.unpack_from("<HHI", message, at)
    if offset + length > len(message):
        raise ValueError("field outside the message")
    return message[offset:offset + length]


def tls_end_point_binding(certificate_file, digest):
    """RFC 5929's tls-server-end-point of a certificate signed with `digest`: its hash with that
    digest, with SHA-256 in place of MD5 and SHA-1."""
    with open(certificate_file, encoding="ascii") as pem:
        der = ssl.PEM_cert_to_DER_cert(pem.read())
    if digest in ("md5", "sha1"):
        digest = "sha256"
    return b"tls-server-end-point:" + hashlib.new(digest, der).digest()


def ntlm_binding_hash(application_data):
    """MsvAvChannelBindings: MD5 of the gss_channel_bindings_struct without addresses."""
    return hashlib.md5(struct.pack("<IIIII", 0, 0, 0, 0, len(application_data)) +
                       application_data).digest()


def ntlm_binding(message):
    """The MsvAvChannelBindings value of an AUTHENTICATE_MESSAGE's NTLMv2 response, or None."""
    blob = field(message, 20)[16:]
    at = 28  # the AV pairs follow the blob's header, time stamp and client challenge
    while at + 4 <= len(blob):
        av_id, length = struct.unpack_from("<HH", blob, at)
        if av_id == 0:
            break
        if av_id == 10:
            value = blob[at + 4:at + 4 + length]
            return None if value == b"\0" * 16 else value
        at += 4 + length
    return None


def verify_authenticate(message, server_challenge, accounts):
    """The account name when the NTLMv2 proof matches one of `accounts`, else None."""
    if len(message) < 64 or message[:8] != b"NTLMSSP\0" or struct.unpack_from("<I", message, 8)[0] != 3:
        return None
    nt = field(message, 20)
    domain = field(message, 28).decode("utf-16-le")
    user = field(message, 36).decode("utf-16-le")
    if len(nt) < 32:
        return None  # NTLMv1 is refused, as Windows refuses it by default
    proof, blob = nt[:16], nt[16:]
    for name, password in accounts.items():
        want_domain, _, want_user = name.rpartition("\\")
        if want_user.upper() != user.upper() or (domain and want_domain.upper() != domain.upper()):
            continue
        key = hmac.new(md4(password.encode("utf-16-le")),
                       (user.upper() + domain).encode("utf-16-le"), "md5").digest()
        if hmac.compare_digest(hmac.new(key, server_challenge + blob, "md5").digest(), proof):
            return name
    return None


# -- Rendering WMI objects ------------------------------------------------------------------

def xs_datetime(wmi):
    """"20131023162239.973500+000" -> "2013-10-23T16:22:39.973500Z"."""
    m = re.fullmatch(r"(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)\.(\d{6})([+-])(\d{3})", wmi)
    if not m:
        return wmi
    minutes = int(m.group(9))
    zone = "Z" if minutes == 0 and m.group(8) == "+" else \
        "%s%02d:%02d" % (m.group(8), minutes // 60, minutes % 60)
    return "%s-%s-%sT%s:%s:%s.%s%s" % (m.groups()[:7] + (zone,))


def xml_text(text):
    # Characters XML 1.0 cannot hold go out as character references, as WinRM writes them.
    text = escape(text).replace("\r", "&#13;")
    return re.sub("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]",
                  lambda m: "&#x%X;" % ord(m.group(0)), text)


def render_property(prefix, name, value):
    tag = prefix + name
    if value is None:
        return '<%s xsi:nil="true"/>' % tag
    if name.lower() == "data" and isinstance(value, str):
        return "".join("<%s>%d</%s>" % (tag, b, tag) for b in bytes.fromhex(value))
    if isinstance(value, list):
        return "".join("<%s>%s</%s>" % (tag, xml_text(v), tag) for v in value)
    if name.lower() in DATETIME_PROPERTIES:
        return "<%s><cim:Datetime>%s</cim:Datetime></%s>" % (tag, xs_datetime(value), tag)
    if isinstance(value, int):
        return "<%s>%d</%s>" % (tag, value, tag)
    return "<%s>%s</%s>" % (tag, xml_text(value), tag)


def render_item(class_name, selects_all, obj):
    if selects_all:
        body = "".join(render_property("p:", k, v) for k, v in obj.items())
        return ('<p:%s xmlns:p="%s%s" xmlns:cim="http://schemas.dmtf.org/wbem/wscim/1/common" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="p:%s_Type">%s</p:%s>'
                % (class_name, CLASS_NS, class_name, class_name, body, class_name))
    body = "".join(render_property("", k, v) for k, v in obj.items())
    return ('<w:XmlFragment xmlns:cim="http://schemas.dmtf.org/wbem/wscim/1/common" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">%s</w:XmlFragment>' % body)


def envelope(action, relates_to, body):
    return ('<s:Envelope xml:lang="en-US" xmlns:s="%(s)s" xmlns:a="%(a)s" xmlns:n="%(n)s" '
            'xmlns:w="%(w)s"><s:Header><a:Action>%(action)s</a:Action><a:MessageID>uuid:%(id)s'
            '</a:MessageID><a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous'
            '</a:To><a:RelatesTo>%(rel)s</a:RelatesTo></s:Header><s:Body>%(body)s</s:Body>'
            '</s:Envelope>' % dict(NS, action=action, id=str(uuid.uuid4()).upper(),
                                   rel=escape(relates_to), body=body)).encode("utf-8")


def fault(relates_to, subcode, reason, code="s:Sender", message=None, wsman_code=5):
    detail = ""
    if message is not None:
        detail = ('<s:Detail><f:WSManFault xmlns:f="http://schemas.microsoft.com/wbem/wsman/1/'
                  'wsmanfault" Code="%d" Machine="win1"><f:Message>%s</f:Message></f:WSManFault>'
                  '</s:Detail>' % (wsman_code, escape(message)))
    return envelope("http://schemas.dmtf.org/wbem/wsman/1/wsman/fault", relates_to,
                    '<s:Fault><s:Code><s:Value>%s</s:Value><s:Subcode><s:Value>%s</s:Value>'
                    '</s:Subcode></s:Code><s:Reason><s:Text xml:lang="en-US">%s</s:Text>'
                    '</s:Reason>%s</s:Fault>' % (code, subcode, escape(reason), detail))


def encoding_limit(relates_to):
    """What WinRM answers when a batch would not fit the envelope asked for."""
    return fault(relates_to, "w:EncodingLimit",
                 "The response that the WS-Management service computed exceeds the internal "
                 "limit for envelope size.", message="The response exceeds the envelope size.",
                 wsman_code=2150858804)


# -- Enumerations ---------------------------------------------------------------------------

class Enumeration:
    def __init__(self, args, query):
        self.args = args
        self.selects_all = re.match(r"\s*select\s+\*", query, re.I) is not None
        m = re.search(r"\bfrom\s+(\w+)", query, re.I)
        self.class_name = m.group(1) if m else "Win32_NTLogEvent"
        if self.class_name.lower() == "win32_ntlogevent":
            self.class_name = "Win32_NTLogEvent"
        elif self.class_name.lower() == "win32_nteventlogfile":
            self.class_name = "Win32_NTEventlogFile"
        self.process = subprocess.Popen(
            [args.query_program, "--computer", args.folder, "--threads", "1", "--format",
             "jsonl", query], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pending = None

    def record_count(self, log):
        """The events of a log, counted as the folder's reader gives them."""
        out = subprocess.run(
            [self.args.query_program, "--computer", self.args.folder, "--threads", "1",
             "--format", "jsonl",
             "Select RecordNumber from Win32_NTLogEvent Where Logfile='%s'" % log],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return out.stdout.count(b"\n")

    def first_error(self):
        """The query program's complaint when it gave nothing at all."""
        line = self.process.stdout.readline()
        if line:
            self.pending = line
            return None
        self.process.wait()
        if self.process.returncode != 0:
            return self.process.stderr.read().decode("utf-8", "replace").strip()
        return None

    def batch(self, max_elements, max_size):
        items, size, ended = [], 0, False
        while len(items) < max_elements:
            line = self.pending or self.process.stdout.readline()
            self.pending = None
            if not line:
                ended = True
                break
            obj = json.loads(line)
            obj.pop("EventData", None)  # WMI's events carry no named data
            if obj.get("NumberOfRecords", 0) is None:
                obj["NumberOfRecords"] = self.record_count(obj["LogfileName"])
            item = render_item(self.class_name, self.selects_all, obj)
            if items and size + len(item) + 2048 > max_size:
                self.pending = line  # the envelope is full: next batch
                break
            items.append(item)
            size += len(item)
        return items, ended

    def close(self):
        self.process.kill()
        self.process.wait()


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.channel_binding = b""  # what a login over HTTPS binds to
        self.enumerations = {}
        self.pulls = 0


# -- WinRM's message encryption over HTTP ---------------------------------------------------

def frame_sealed(length, header, data):
    return (BOUNDARY + b"\r\n\tContent-Type: " + SPNEGO_PROTOCOL + b"\r\n"
            b"\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=" +
            str(length).encode() + b"\r\n" + BOUNDARY + b"\r\n"
            b"\tContent-Type: application/octet-stream\r\n" + struct.pack("<I", len(header)) +
            header + data + BOUNDARY + b"--\r\n")


def parse_sealed(body):
    """(length, header, data) of a sealed body; ValueError when it is not one."""
    if not body.startswith(BOUNDARY + b"\r\n"):
        raise ValueError("no opening boundary")
    meta_end = body.index(BOUNDARY + b"\r\n", len(BOUNDARY) + 2)
    meta = body[len(BOUNDARY) + 2:meta_end]
    if SPNEGO_PROTOCOL not in meta:
        raise ValueError("not SPNEGO-sealed")
    length = int(re.search(rb"Length=(\d+)", meta).group(1))
    rest = body[meta_end + len(BOUNDARY) + 2:]
    type_line = b"\tContent-Type: application/octet-stream\r\n"
    if not rest.startswith(type_line) or not rest.endswith(BOUNDARY + b"--\r\n"):
        raise ValueError("no data part")
    rest = rest[len(type_line):-len(BOUNDARY + b"--\r\n")]
    header_length = struct.unpack_from("<I", rest)[0]
    if header_length + 4 > len(rest):
        raise ValueError("header beyond the data")
    return length, rest[4:4 + header_length], rest[4 + header_length:]


def is_ntlm(context):
    return context.mech.dotted_form == NTLM_OID


def seal(context, message):
    """(header, data) as WinRM frames them: NTLM's signature, or Kerberos's token header."""
    import gssapi.raw as raw
    if is_ntlm(context):
        token = context.wrap(message, True).message
        return token[:16], token[16:]
    iov = raw.IOV(raw.IOVBufferType.header, message, raw.IOVBufferType.padding, std_layout=False)
    raw.wrap_iov(context, iov, confidential=True)
    return iov[0].value, iov[1].value + (iov[2].value or b"")


def unseal(context, header, data):
    import gssapi.raw as raw
    if is_ntlm(context):
        return context.unwrap(header + data).message
    iov = raw.IOV((raw.IOVBufferType.header, False, header), data, std_layout=False)
    raw.unwrap_iov(context, iov)
    return iov[1].value


# -- HTTP -----------------------------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "Microsoft-HTTPAPI/2.0"

    def log_message(self, *args):
        pass

    def setup(self):
        if not self.server.state.args.http:
            self.request.do_handshake()
        super().setup()
        self.user = None
        self.server_challenge = None
        self.gss = None      # the GSS-API login of this connection
        self.pending_headers = []  # the login's last token, sent with the next answer
        self.sealing = False  # answers of this request are sealed

    def clear(self, what):
        print("CLEAR " + what, flush=True)

    def send(self, status, body=b"", headers=()):
        content_type = "application/soap+xml;charset=UTF-8"
        mode = self.server.state.args.mode
        end = b"</s:Body></s:Envelope>"
        if mode == "long-tail" and body.endswith(end):
            # White space after the answer's content: its last bytes no longer show how it ends.
            body = body[:-len(end)] + b" " * 2048 + end
        if body and self.sealing and mode != "plain-answer":
            # A damaged answer comes after the first batch, which the client keeps.
            pull = b"PullResponse" in body
            header, data = seal(self.gss, body)
            if mode == "damaged-seal" and pull:
                data = data[:10] + bytes([data[10] ^ 0x01]) + data[11:]
            body = frame_sealed(len(body), header, data)
            if mode == "bad-frame" and pull:
                body = body[:-len(BOUNDARY + b"--\r\n")]
            content_type = SEALED_TYPE
        self.send_response(status)
        for name, value in list(headers) + self.pending_headers:
            self.send_header(name, value)
        self.pending_headers = []
        if body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def refuse(self):
        mode = self.server.state.args.mode
        basic_only = mode == "basic-only"
        offers = [] if basic_only else \
            [("WWW-Authenticate", "NTLM" if mode == "ntlm-only" else "Negotiate")]
        if self.server.state.args.basic or basic_only:
            offers.append(("WWW-Authenticate", 'Basic realm="WSMAN"'))
        self.send(401, b"", offers)

    def binding_accepted(self, state, mechanism):
        """Whether a login's channel binding ("ok", "absent", "wrong") passes the hardening."""
        print("BINDING %s %s" % (state, mechanism), flush=True)
        level = self.server.state.args.cbt_hardening_level
        return state == "ok" or level == "none" or (state == "absent" and level == "relaxed")

    def log_in_with_gss(self, scheme, token):
        """A SPNEGO login over HTTPS; True when complete, else the answer has been sent."""
        import gssapi
        import gssapi.raw as raw
        binding = self.server.state.channel_binding
        if self.gss is None or self.gss.complete:
            self.gss = gssapi.SecurityContext(
                usage="accept", channel_bindings=raw.ChannelBindings(application_data=binding))
        try:
            reply = self.gss.step(token)
            complete = self.gss.complete
        except gssapi.exceptions.BadChannelBindingsError:
            self.gss = None
            self.binding_accepted("wrong", "Kerberos")
            self.refuse()
            return False
        except gssapi.exceptions.GSSError:
            self.gss = None
            self.refuse()
            return False
        self.pending_headers = \
            [("WWW-Authenticate", scheme + " " + base64.b64encode(reply).decode())] if reply else []
        if not complete:
            self.send(401)
            return False
        bound = gssapi.RequirementFlag.channel_bound in self.gss.actual_flags
        if not self.binding_accepted("ok" if bound else "absent", "Kerberos"):
            self.gss = None
            self.pending_headers = []
            self.refuse()
            return False
        self.user = str(self.gss.initiator_name)
        return True

    def log_in(self, accounts):
        """True when this connection is logged in; otherwise the answer has been sent."""
        header = self.headers.get("Authorization", "")
        scheme, _, token = header.partition(" ")
        if self.user and not token:
            return True  # the connection logged in before; a new token starts over
        self.user = None
        mode = self.server.state.args.mode
        basic = self.server.state.args.basic or mode == "basic-only"
        schemes = ("ntlm",) if mode == "ntlm-only" else ("negotiate",)
        if scheme.lower() in schemes and token and mode != "basic-only":
            message = base64.b64decode(token)
            if not message.startswith(b"NTLMSSP\0") and scheme.lower() == "negotiate":
                return self.log_in_with_gss(scheme, message)
            kind = struct.unpack_from("<I", message, 8)[0] if len(message) >= 12 else 0
            if kind == 1:
                self.server_challenge = os.urandom(8)
                filetime = int(time.time() * 10000000) + 116444736000000000
                reply = challenge_message(self.server_challenge, av_pairs("WINDOM", "WIN1", filetime))
                self.send(401, b"", [("WWW-Authenticate",
                                      scheme + " " + base64.b64encode(reply).decode())])
                return False
            if kind == 3 and self.server_challenge:
                self.user = verify_authenticate(message, self.server_challenge, accounts)
                self.server_challenge = None
                if self.user:
                    sent = ntlm_binding(message)
                    want = ntlm_binding_hash(self.server.state.channel_binding)
                    state = "absent" if sent is None else "ok" if sent == want else "wrong"
                    if self.binding_accepted(state, "NTLM"):
                        return True
                    self.user = None
        elif scheme.lower() == "basic" and basic and token:
            name, _, password = base64.b64decode(token).decode("utf-8").partition(":")
            for account, want in accounts.items():
                if account.upper() in (name.upper(), ("\\" + name).upper()) or \
                        account.rpartition("\\")[2].upper() == name.upper():
                    if hmac.compare_digest(want.encode(), password.encode()):
                        return True  # Basic logs in each request, not the connection
        self.refuse()
        return False

    def http_offers(self):
        offers = [("WWW-Authenticate", "Negotiate"), ("WWW-Authenticate", "Kerberos")]
        if self.server.state.args.basic or self.server.state.args.mode == "basic-only":
            offers = offers[2 if self.server.state.args.mode == "basic-only" else 0:]
            offers.append(("WWW-Authenticate", 'Basic realm="WSMAN"'))
        return offers

    def receive_over_http(self, body):
        """The envelope of a request over HTTP, unsealed, or None when the answer was sent.

        A login runs in "Negotiate" on empty bodies; once the connection is logged in, each
        body must be sealed with its session, as WinRM requires when unencrypted traffic is
        not allowed (its default). Basic over HTTP is refused with a 401."""
        import gssapi
        args = self.server.state.args
        raw = str(self.headers).encode("utf-8", "replace") + body
        for account, password in args.accounts.items():
            secret = password.encode("utf-8")
            if secret in raw or password.encode("utf-16-le") in raw or \
                    base64.b64encode(account.rpartition("\\")[2].encode() + b":" + secret) in raw:
                self.clear("password")
        scheme, _, token = self.headers.get("Authorization", "").partition(" ")
        if args.mode == "no-login" and not body:
            self.send(200)  # a listener that asks for no login, which WinRM never is
            return None
        if scheme.lower() == "basic":
            self.clear("basic")
            self.send(401, b"", self.http_offers())
            return None
        if scheme.lower() in ("negotiate", "kerberos") and token and \
                args.mode != "basic-only":
            if self.gss is None or self.gss.complete:
                self.gss = gssapi.SecurityContext(usage="accept")
            try:
                reply = self.gss.step(base64.b64decode(token))
                complete = self.gss.complete  # a refusal is raised here, after its token
            except gssapi.exceptions.GSSError:
                self.gss = None
                self.send(401, b"", self.http_offers())
                return None
            headers = [("WWW-Authenticate", scheme + " " + base64.b64encode(reply).decode())] \
                if reply else []
            if not complete:
                self.send(401, b"", headers)
                return None
            self.user = str(self.gss.initiator_name).rstrip("\0")
            print("LOGIN %s %s" % ("NTLM" if is_ntlm(self.gss) else "Kerberos", self.user),
                  flush=True)
            if not body:
                self.send(200, b"", headers)
                return None
        if self.gss is None or not self.gss.complete or not self.user:
            if body:
                self.clear("body")
            self.send(401, b"", self.http_offers())
            return None
        if not body:
            self.send(200)
            return None
        if not self.headers.get("Content-Type", "").startswith("multipart/encrypted"):
            # Windows refuses a plain message on a logged-in connection with a bare 500 (and
            # its event log says unencrypted traffic is not allowed).
            self.clear("body")
            self.send(500)
            return None
        try:
            length, header, data = parse_sealed(body)
            envelope_bytes = unseal(self.gss, header, data)
            if len(envelope_bytes) != length:
                raise ValueError("length")
        except Exception:
            self.send(400)
            return None
        self.sealing = True
        return envelope_bytes

    def do_POST(self):
        state = self.server.state
        args = state.args
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.sealing = False
        if args.http:
            body = self.receive_over_http(body)
            if body is None:
                return
        elif not self.log_in(args.accounts):
            return
        if not body:
            self.send(200)
            return
        try:
            root = ElementTree.fromstring(body)
        except ElementTree.ParseError as error:
            self.send(400, b"", [])
            return
        action = root.findtext("s:Header/a:Action", "", NS)
        message_id = root.findtext("s:Header/a:MessageID", "", NS)
        if args.mode == "access-denied":
            self.send(500, fault(message_id, "w:AccessDenied", "Access is denied.",
                                 message="Access is denied. "))
            return
        if action == ACTIONS + "Enumerate":
            self.enumerate(root, message_id)
        elif action == ACTIONS + "Pull":
            self.pull(root, message_id)
        elif action == ACTIONS + "Release":
            context = root.findtext("s:Body/n:Release/n:EnumerationContext", "", NS)
            with state.lock:
                enumeration = state.enumerations.pop(context, None)
            if enumeration:
                enumeration.close()
            print("RELEASE %s %s" % (context, root.findtext("s:Header/a:To", "", NS)), flush=True)
            self.send(200, envelope(ACTIONS + "ReleaseResponse", message_id, ""))
        else:
            self.send(500, fault(message_id, "a:ActionNotSupported",
                                 "The action is not supported by the service."))

    def items_answer(self, enumeration, context, max_elements, max_size, first):
        items, ended = enumeration.batch(max_elements, max_size)
        state = self.server.state
        if ended:
            with state.lock:
                state.enumerations.pop(context, None)
            enumeration.close()
        items_tag = "w:Items" if first else "n:Items"
        end_tag = ("<w:EndOfSequence/>" if first else "<n:EndOfSequence/>") if ended else ""
        return ("<n:EnumerationContext>%s</n:EnumerationContext><%s>%s</%s>%s"
                % (context, items_tag, "".join(items), items_tag, end_tag))

    def enumerate(self, root, message_id):
        state = self.server.state
        args = state.args
        enum = root.find("s:Body/n:Enumerate", NS)
        query_filter = enum.find("w:Filter", NS) if enum is not None else None
        if query_filter is None or query_filter.get("Dialect") != \
                "http://schemas.microsoft.com/wbem/wsman/1/WQL":
            self.send(500, fault(message_id, "w:FilteringNotSupported",
                                 "The filter dialect is not supported."))
            return
        max_elements = int(enum.findtext("w:MaxElements", "20", NS))
        if args.mode == "no-log-counts" and "numberofrecords" in (query_filter.text or "").lower():
            self.send(500, fault(message_id, "w:InternalError",
                                 "The service cannot give the counts of its logs."))
            return
        if args.mode == "encoding-limit" and "numberofrecords" not in \
                (query_filter.text or "").lower():
            print("ASKED %d" % max_elements, flush=True)
        if args.mode == "encoding-limit" and max_elements > 3:
            self.send(500, encoding_limit(message_id))
            return
        if args.mode == "encoding-limit-always" and "numberofrecords" not in \
                (query_filter.text or "").lower():
            print("REFUSED %d %s" % (max_elements,
                                     root.findtext("s:Header/w:MaxEnvelopeSize", "", NS)),
                  flush=True)
            self.send(500, encoding_limit(message_id))
            return
        enumeration = Enumeration(state.args, query_filter.text or "")
        complaint = enumeration.first_error()
        if complaint is not None:
            self.send(500, fault(message_id, "n:CannotProcessFilter",
                                 "The data source could not process the filter.",
                                 message=complaint, wsman_code=2150858778))
            return
        context = "uuid:" + str(uuid.uuid4()).upper()
        with state.lock:
            state.enumerations[context] = enumeration
        max_size = int(root.findtext("s:Header/w:MaxEnvelopeSize", "153600", NS))
        if enum.find("w:OptimizeEnumeration", NS) is not None:
            inner = self.items_answer(enumeration, context, max_elements, max_size, True)
        else:
            inner = "<n:EnumerationContext>%s</n:EnumerationContext>" % context
        self.send(200, envelope(ACTIONS + "EnumerateResponse", message_id,
                                "<n:EnumerateResponse>%s</n:EnumerateResponse>" % inner))

    def pull(self, root, message_id):
        state = self.server.state
        args = state.args
        context = root.findtext("s:Body/n:Pull/n:EnumerationContext", "", NS)
        max_elements = int(root.findtext("s:Body/n:Pull/n:MaxElements", "20", NS))
        max_size = int(root.findtext("s:Header/w:MaxEnvelopeSize", "153600", NS))
        print("PULL " + context, flush=True)
        with state.lock:
            state.pulls += 1
            pulls = state.pulls
            enumeration = state.enumerations.get(context)
        if args.mode == "timeout-once" and pulls == 1:
            self.send(500, fault(message_id, "w:TimedOut",
                                 "The WS-Management service cannot complete the operation within "
                                 "the time specified in OperationTimeout.", code="s:Receiver"))
            return
        if args.mode == "slow-pull":
            time.sleep(30)
        if args.mode == "encoding-limit":
            print("ASKED %d" % max_elements, flush=True)
        if args.mode == "encoding-limit" and max_elements > 3:
            self.send(500, encoding_limit(message_id))
            return
        if enumeration is None:
            self.send(500, fault(message_id, "n:InvalidEnumerationContext",
                                 "The supplied enumeration context is invalid."))
            return
        answer = envelope(ACTIONS + "PullResponse", message_id, "<n:PullResponse>%s</n:PullResponse>"
                          % self.items_answer(enumeration, context, max_elements, max_size, False))
        if args.mode == "drop-mid-pull":
            # Half an answer, then the connection goes.
            self.send_response(200)
            self.send_header("Content-Type", "application/soap+xml;charset=UTF-8")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer[:len(answer) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if args.mode == "malformed":
            answer = answer.replace(b"</n:PullResponse>", b"</n:Pull>", 1)
        self.send(200, answer)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        # The TLS handshake runs in the connection's own thread, so a client that never
        # finishes it (or refuses the certificate) holds up nobody else.
        connection, address = self.socket.accept()
        if self.tls is None:
            return connection, address
        return self.tls.wrap_socket(connection, server_side=True,
                                    do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused certificates and dropped connections are part of the tests


def make_certificate(folder, name, digest="sha256"):
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-" + digest,
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="folder of .evtx files to serve")
    parser.add_argument("--query-program", required=True, help="corvane-query")
    parser.add_argument("--certificate-folder", required=True,
                        help="where the listener's certificate is made (peer.pem, peer.key)")
    parser.add_argument("--account", action="append", default=[],
                        help="DOMAIN\\user:password that may log in")
    parser.add_argument("--basic", action="store_true", help="offer Basic logins too")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "basic-only", "access-denied", "timeout-once", "slow-pull",
                                 "drop-mid-pull", "malformed", "damaged-seal", "bad-frame",
                                 "plain-answer", "no-login", "encoding-limit",
                                 "encoding-limit-always", "no-log-counts", "long-tail",
                                 "ntlm-only"])
    parser.add_argument("--cbt-hardening-level", default="relaxed",
                        choices=["none", "relaxed", "strict"],
                        help="what a login over HTTPS must bind to the TLS channel")
    parser.add_argument("--certificate-digest", default="sha256",
                        help="the hash the listener's certificate is signed with")
    parser.add_argument("--http", action="store_true",
                        help="plain HTTP with WinRM's message encryption instead of HTTPS")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    args.accounts = dict(a.rsplit(":", 1) for a in args.account)

    server = Server(("127.0.0.1", args.port), Handler)
    server.state = State(args)
    if args.http:
        # gss-ntlmssp checks NTLM logins against this file: DOMAIN:user:password a line.
        users = os.path.join(args.certificate_folder, "ntlm-users")
        with open(users, "w", encoding="utf-8") as out:
            for account, password in args.accounts.items():
                domain, _, user = account.rpartition("\\")
                out.write("%s:%s:%s\n" % (domain, user, password))
        os.environ["NTLM_USER_FILE"] = users
        server.tls = None
    else:
        cert, key = make_certificate(args.certificate_folder, "peer", args.certificate_digest)
        server.state.channel_binding = tls_end_point_binding(cert, args.certificate_digest)
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(cert, key)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
