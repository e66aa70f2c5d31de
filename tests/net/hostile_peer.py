#!/usr/bin/env python3
"""A DICOM peer that misbehaves on purpose, for the network tests.

Every PDU and command set is written here byte by byte (struct over a plain
socket), so the peer can do what no toolkit would: send a message as 1-byte
PDVs, trickle bytes, send instances under broken or repeated UIDs, answer a
query without end. Our program is the other side.

As a requester (against our scp), HOST PORT first:
  store HOST PORT INSTANCE...   one association, a C-STORE per INSTANCE
                            "UID[:MARK]" (UID with \\0 and \\x escapes) or "@N"
                            (N bytes of a valid UID); prints each status
  bigstore HOST PORT BYTES [PIECE]
                            one C-STORE whose data set carries BYTES of pixel
                            data, sent as PDVs of PIECE bytes (default 1);
                            prints the status
  slow HOST PORT            associates, then sends a C-ECHO a byte a second;
                            prints how many seconds passed until the peer closed
As a node (our requester calls it):
  node PORT MODE [ARG]      serves one association; MODE:
    find-endless            pending C-FIND answers without end
    find-other-id           answers to another message ID without end
    find-comment            a failure whose Error Comment holds escape codes, 10 KB
    get-endless             C-STORE sub-operations without end (C-GET)
    get-stores INSTANCE...      these instances, then success (C-GET)
    move-stores STOREPORT INSTANCE...
                            these instances to our storage service, then success
    find-big BYTES          one pending answer of BYTES as 1-byte PDVs, then success
    find-slow               a pending answer sent a byte a second
"""
import socket
import struct
import sys
import time

IMPLICIT = '1.2.840.10008.1.2'
SC_CLASS = '1.2.840.10008.5.1.4.1.1.7'
STUDY = '1.2.826.0.1.3680043.8.498.99'


def pad(b, fill=b'\0'):
    return b + fill if len(b) % 2 else b


def element(group, elem, value):
    return struct.pack('<HHI', group, elem, len(value)) + value


def dataset(elements):
    return b''.join(element(g, e, v) for (g, e), v in sorted(elements.items()))


def command(fields):
    """A command set: {element: bytes} of group 0000, with its group length."""
    body = b''.join(element(0, e, v) for e, v in sorted(fields.items()))
    return element(0, 0, struct.pack('<I', len(body))) + body


def us(v):
    return struct.pack('<H', v)


def uid(text):
    return pad(text.encode('latin-1') if isinstance(text, str) else text)


def item(kind, body):
    return struct.pack('>BBH', kind, 0, len(body)) + body


def pdu(kind, body):
    return struct.pack('>BBI', kind, 0, len(body)) + body


def pdata(ctx, payload, is_command, piece=16000, per_pdu=None):
    """The message as P-DATA-TF PDUs of `piece`-byte PDVs (several per PDU)."""
    pieces = [payload[i:i + piece] for i in range(0, len(payload), piece)] or [b'']
    per_pdu = per_pdu or max(1, 16000 // (piece + 6))
    out = []
    for start in range(0, len(pieces), per_pdu):
        body = bytearray()
        for i in range(start, min(start + per_pdu, len(pieces))):
            mch = (1 if is_command else 0) | (2 if i == len(pieces) - 1 else 0)
            body += struct.pack('>IBB', len(pieces[i]) + 2, ctx, mch) + pieces[i]
        out.append(pdu(4, bytes(body)))
    return b''.join(out)


def tiny_pdvs(ctx, payload, is_command):
    """The message as 1-byte PDVs, 2000 to a PDU: 7 bytes on the wire per byte."""
    flag = 1 if is_command else 0
    out = bytearray()
    for start in range(0, len(payload), 2000):
        chunk = payload[start:start + 2000]
        body = bytearray()
        for i, b in enumerate(chunk):
            last = start + i == len(payload) - 1
            body += b'\0\0\0\3' + bytes((ctx, flag | (2 if last else 0), b))
        out += pdu(4, bytes(body))
    return bytes(out)


def associate_rq(called, calling, contexts, roles=()):
    body = struct.pack('>HH', 1, 0) + called.ljust(16).encode() + calling.ljust(16).encode()
    body += bytes(32) + item(0x10, b'1.2.840.10008.3.1.1.1')
    for cid, abstract, syntaxes in contexts:
        sub = item(0x30, abstract.encode()) + b''.join(item(0x40, s.encode()) for s in syntaxes)
        body += item(0x20, bytes((cid, 0, 0, 0)) + sub)
    info = item(0x51, struct.pack('>I', 16384)) + item(0x52, b'1.2.3.4.5')
    for r_uid, scu, scp in roles:
        info += item(0x54, struct.pack('>H', len(r_uid)) + r_uid.encode() + bytes((scu, scp)))
    return pdu(1, body + item(0x50, info))


class Link:
    """One association's socket: reading PDUs and messages."""

    def __init__(self, sock):
        self.sock = sock

    def read(self, n):
        data = bytearray()
        while len(data) < n:
            got = self.sock.recv(n - len(data))
            if not got:
                raise EOFError('closed')
            data += got
        return bytes(data)

    def pdu(self):
        kind, _, length = struct.unpack('>BBI', self.read(6))
        return kind, self.read(length)

    def message(self):
        """(context, is_command, bytes) of the next message part."""
        data = bytearray()
        while True:
            kind, body = self.pdu()
            if kind != 4:
                raise EOFError('PDU type %d' % kind)
            pos = 0
            while pos < len(body):
                length, ctx, mch = struct.unpack('>IBB', body[pos:pos + 6])
                data += body[pos + 6:pos + 4 + length]
                pos += 4 + length
                if mch & 2:
                    return ctx, bool(mch & 1), bytes(data)

    def send(self, data):
        self.sock.sendall(data)


def parse(data):
    """{(group, element): bytes} of an implicit VR little endian data set."""
    out, pos = {}, 0
    while pos + 8 <= len(data):
        g, e, n = struct.unpack('<HHI', data[pos:pos + 8])
        out[(g, e)] = data[pos + 8:pos + 8 + n]
        pos += 8 + n
    return out


def u16(fields, e):
    return struct.unpack('<H', fields[(0, e)][:2])[0]


def instance_uid(instance_arg, index):
    """The SOP instance UID bytes of a INSTANCE and its mark (distinct content)."""
    text, _, mark = instance_arg.partition(':')
    if text.startswith('@'):
        n = int(text[1:])
        base = '1.2.826.0.1.3680043.8.498.'
        value = (base + '1' * n)[:n].encode()
    else:
        value = text.encode('latin-1').decode('unicode_escape').encode('latin-1')
    return value, (mark or str(index))


def instance(sop_uid, mark, pixels=b''):
    ds = {
        (0x0008, 0x0016): uid(SC_CLASS),
        (0x0008, 0x0018): pad(sop_uid),
        (0x0010, 0x0010): pad(b'HOSTILE^' + mark.encode(), b' '),
        (0x0010, 0x0020): pad(b'PID' + mark.encode(), b' '),
        (0x0020, 0x000D): uid(STUDY),
        (0x0020, 0x000E): uid(STUDY + '.1'),
    }
    if pixels:
        ds[(0x7FE0, 0x0010)] = pad(pixels)
    return dataset(ds)


def store_rq(ctx_id, message_id, sop_uid, data, tiny=False, piece=16000):
    cmd = command({0x0002: uid(SC_CLASS), 0x0100: us(0x0001), 0x0110: us(message_id & 0xFFFF),
                   0x0700: us(0), 0x0800: us(0), 0x1000: pad(sop_uid)})
    if tiny:
        return pdata(ctx_id, cmd, True) + tiny_pdvs(ctx_id, data, False)
    return pdata(ctx_id, cmd, True) + pdata(ctx_id, data, False, piece)


def connect(host, port, called='ANY-SCP', calling='HOSTILE', contexts=None):
    sock = socket.create_connection((host, int(port)), timeout=120)
    link = Link(sock)
    link.send(associate_rq(called, calling, contexts or [(1, SC_CLASS, [IMPLICIT])]))
    kind, _ = link.pdu()
    if kind != 2:
        raise SystemExit('association not accepted (PDU type %d)' % kind)
    return link


def release(link):
    link.send(pdu(5, bytes(4)))
    try:
        link.pdu()
    except (EOFError, OSError):
        pass
    link.sock.close()


# ------------------------------------------------------------------ requester


def cmd_store(host, port, *instance_args):
    link = connect(host, port)
    for i, instance_arg in enumerate(instance_args, 1):
        sop_uid, mark = instance_uid(instance_arg, i)
        link.send(store_rq(1, i, sop_uid, instance(sop_uid, mark)))
        _, _, rsp = link.message()
        print('%04X' % u16(parse(rsp), 0x0900), flush=True)
    release(link)


def cmd_bigstore(host, port, size, piece='1'):
    sop_uid = b'1.2.826.0.1.3680043.8.498.5'
    data = instance(sop_uid, 'big', bytes(int(size)))
    message = store_rq(1, 1, sop_uid, data, tiny=piece == '1', piece=int(piece))
    link = connect(host, port)
    try:
        link.send(message)
        _, _, rsp = link.message()
        print('%04X' % u16(parse(rsp), 0x0900), flush=True)
        release(link)
    except (EOFError, OSError) as e:
        print('ended: %s' % e, flush=True)


def cmd_slow(host, port):
    link = connect(host, port, contexts=[(1, '1.2.840.10008.1.1', [IMPLICIT])])
    echo = pdata(1, command({0x0002: uid('1.2.840.10008.1.1'), 0x0100: us(0x0030),
                             0x0110: us(1), 0x0800: us(0x0101)}), True)
    start = time.monotonic()
    try:
        for b in echo * 1000:
            link.send(bytes((b,)))
            time.sleep(1)
    except OSError:
        pass
    print('%.1f' % (time.monotonic() - start), flush=True)


# ------------------------------------------------------------------ node


def accept_association(port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', int(port)))
    server.listen(1)
    print('listening', flush=True)
    sock, _ = server.accept()
    server.close()
    link = Link(sock)
    kind, body = link.pdu()
    assert kind == 1
    link.title = body[4:20].decode().strip()
    # Accept every context with implicit VR, and every role as proposed.
    answer = bytearray(body[:68])
    answer += item(0x10, b'1.2.840.10008.3.1.1.1')
    contexts, roles, pos = {}, b'', 68
    while pos < len(body):
        kind, _, length = struct.unpack('>BBH', body[pos:pos + 4])
        sub = body[pos + 4:pos + 4 + length]
        if kind == 0x20:
            cid = sub[0]
            abstract_len = struct.unpack('>H', sub[6:8])[0]
            contexts[sub[8:8 + abstract_len].decode()] = cid
            answer += item(0x21, bytes((cid, 0, 0, 0)) + item(0x40, IMPLICIT.encode()))
        elif kind == 0x50:
            p = 0
            while p < len(sub):
                k, _, n = struct.unpack('>BBH', sub[p:p + 4])
                if k == 0x54:
                    roles += sub[p:p + 4 + n]
                p += 4 + n
        pos += 4 + length
    answer += item(0x50, item(0x51, struct.pack('>I', 16384)) + item(0x52, b'1.2.3.4.5') + roles)
    link.send(pdu(2, bytes(answer)))
    return link, contexts


def request(link):
    ctx, _, cmd = link.message()
    fields = parse(cmd)
    identifier = None
    if u16(fields, 0x0800) != 0x0101:
        _, _, identifier = link.message()
    return ctx, fields, identifier


def response(ctx, field, message_id, status, identifier=None, extra=None, tiny=False):
    fields = {0x0100: us(field), 0x0120: us(message_id), 0x0900: us(status),
              0x0800: us(0x0101 if identifier is None else 0)}
    fields.update(extra or {})
    out = pdata(ctx, command(fields), True)
    if identifier is not None:
        out += tiny_pdvs(ctx, identifier, False) if tiny else pdata(ctx, identifier, False)
    return out


def match(n):
    return dataset({(0x0008, 0x0052): pad(b'STUDY', b' '),
                    (0x0010, 0x0010): pad(b'ENDLESS^%d' % n, b' '),
                    (0x0010, 0x0020): pad(b'P' * 200, b' '),
                    (0x0020, 0x000D): uid('%s.%d' % (STUDY, n))})


def serve_stores(link, ctx_for, instance_args, first_id=1):
    """Sends the C-STOREs on this association, reading each response."""
    ctx = ctx_for.get(SC_CLASS)
    for i, instance_arg in enumerate(instance_args, first_id):
        sop_uid, mark = instance_uid(instance_arg, i)
        link.send(store_rq(ctx, i, sop_uid, instance(sop_uid, mark)))
        link.message()


def cmd_node(port, mode, *args):
    link, contexts = accept_association(port)
    ctx, fields, _ = request(link)
    mid, field = u16(fields, 0x0110), u16(fields, 0x0100)
    rsp = field | 0x8000
    try:
        if mode == 'find-endless':
            n = 0
            while True:
                n += 1
                link.send(response(ctx, rsp, mid, 0xFF00, match(n)))
        elif mode == 'find-other-id':
            while True:
                link.send(response(ctx, rsp, mid + 1, 0xFF00, match(1)))
        elif mode == 'find-comment':
            comment = b'\x1b[2J\x1b]0;owned\x07\rFAKE OK ' + b'A' * 10000
            link.send(response(ctx, rsp, mid, 0xC000, extra={0x0902: pad(comment, b' ')}))
        elif mode == 'find-big':
            big = dataset({(0x0008, 0x0052): pad(b'STUDY', b' '),
                           (0x0010, 0x0010): pad(b'B' * int(args[0]), b' ')})
            link.send(response(ctx, rsp, mid, 0xFF00, big, tiny=True))
            link.send(response(ctx, rsp, mid, 0x0000))
        elif mode == 'find-slow':
            for b in response(ctx, rsp, mid, 0xFF00, match(1)):
                link.send(bytes((b,)))
                time.sleep(1)
        elif mode == 'get-endless':
            n = 0
            while True:
                n += 1
                serve_stores(link, contexts, ['%s.9.%d' % (STUDY, n)], n)
        elif mode == 'get-stores':
            serve_stores(link, contexts, args)
            link.send(response(ctx, rsp, mid, 0x0000, extra={
                0x1020: us(0), 0x1021: us(len(args)), 0x1022: us(0), 0x1023: us(0)}))
        elif mode == 'move-stores':
            store_port, instance_args = args[0], args[1:]
            dest = fields[(0, 0x0600)].decode().strip()
            sub = connect('127.0.0.1', store_port, called=dest, calling=link.title)
            serve_stores(sub, {SC_CLASS: 1}, instance_args)
            release(sub)
            link.send(response(ctx, rsp, mid, 0x0000, extra={
                0x1020: us(0), 0x1021: us(len(instance_args)), 0x1022: us(0), 0x1023: us(0)}))
        # Waits for the release or the end.
        while True:
            kind, _ = link.pdu()
            if kind == 5:
                link.send(pdu(6, bytes(4)))
                break
    except (EOFError, OSError):
        pass


if __name__ == '__main__':
    commands = {'store': cmd_store, 'bigstore': cmd_bigstore, 'slow': cmd_slow, 'node': cmd_node}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        raise SystemExit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
