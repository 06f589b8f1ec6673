#!/usr/bin/env python3
"""Packs the browser build into the site the web service serves.

Every file the page loads gets a name carrying its content hash
(stem.HASH.ext), so it can be kept for a year; the page (index.html) and the
service worker (sw.js) keep their names and are revalidated. Beside each file
that compresses, a .br and a .gz sibling for the service to send by
Accept-Encoding. Also: the web app manifest, the icons (PNG, from the PAM
files the icon tool drew), the service worker with the list of this
version's files, and the fonts fetched only when a name needs them.

With --test-out, the same site again with test.html: the page that also
takes fixed dice and seeds from its address, for the browser tests only.

  package.py --emitted DIR --page DIR --icons DIR --out DIR [--test-out DIR]
             [--font NAME=FILE ...]
"""
import argparse
import gzip
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

HASH_DIGITS = 12
# Already compressed: siblings would not be smaller.
NO_SIBLINGS = {'.png'}


def fail(msg):
    sys.exit('package: ' + msg)


def hashed_name(name, data):
    stem, ext = os.path.splitext(name)
    return '%s.%s%s' % (stem, hashlib.sha256(data).hexdigest()[:HASH_DIGITS], ext)


def read_pam(path):
    with open(path, 'rb') as f:
        data = f.read()
    end = data.find(b'ENDHDR\n')
    if not data.startswith(b'P7\n') or end < 0:
        fail('%s: not a PAM file' % path)
    fields = dict(line.split(b' ', 1) for line in data[3:end].split(b'\n') if b' ' in line)
    w, h, depth = int(fields[b'WIDTH']), int(fields[b'HEIGHT']), int(fields[b'DEPTH'])
    pixels = data[end + 7:]
    if depth != 4 or len(pixels) != w * h * 4:
        fail('%s: expected %dx%d RGBA' % (path, w, h))
    return w, h, pixels


def png(w, h, rgba):
    """RGBA to PNG: per row the filter (none, sub, up) that looks smallest."""
    stride = w * 4
    prev = bytes(stride)
    raw = bytearray()
    for y in range(h):
        row = rgba[y * stride:(y + 1) * stride]
        left = bytes(4) + row[:-4]
        cands = [(0, row),
                 (1, bytes((a - b) & 255 for a, b in zip(row, left))),
                 (2, bytes((a - b) & 255 for a, b in zip(row, prev)))]
        kind, best = min(cands, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1]))
        raw.append(kind)
        raw += best
        prev = row

    def chunk(tag, body):
        return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def siblings(path):
    """Writes path.br and path.gz where they are smaller than the file."""
    with open(path, 'rb') as f:
        data = f.read()
    br = subprocess.run(['brotli', '-c', '-q', '11', path], check=True, stdout=subprocess.PIPE).stdout
    gz = gzip.compress(data, 9, mtime=0)
    for ext, body in (('.br', br), ('.gz', gz)):
        if len(body) < len(data):
            with open(path + ext, 'wb') as f:
                f.write(body)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--emitted', required=True, help="emscripten's ludo.js, ludo.wasm, ludo.data")
    ap.add_argument('--page', required=True, help='index.html, ludo_page.js, ludo_load.js, sw.js')
    ap.add_argument('--icons', required=True, help="the icon tool's PAM files")
    ap.add_argument('--out', required=True)
    ap.add_argument('--test-out')
    ap.add_argument('--font', action='append', default=[], help='NAME=FILE: a font the page fetches on demand')
    a = ap.parse_args()
    if shutil.which('brotli') is None:
        fail('no brotli command (Debian package brotli)')

    files = {}  # name as the page knows it -> bytes

    def take(folder, name):
        p = os.path.join(folder, name)
        try:
            with open(p, 'rb') as f:
                files[name] = f.read()
        except OSError as e:
            fail('%s: %s' % (p, e.strerror))

    for n in ('ludo.js', 'ludo.wasm', 'ludo.data'):
        take(a.emitted, n)
    for n in ('ludo_page.js', 'ludo_load.js'):
        take(a.page, n)
    icons = {'icon-32.png': 32, 'icon-180.png': 180, 'icon-192.png': 192, 'icon-512.png': 512,
             'maskable-512.png': 512}
    for n, side in icons.items():
        w, h, px = read_pam(os.path.join(a.icons, n.replace('.png', '.pam')))
        if (w, h) != (side, side):
            fail('%s: %dx%d, expected %dx%d' % (n, w, h, side, side))
        files[n] = png(w, h, px)
    lazy = []
    for entry in a.font:
        name, _, path = entry.partition('=')
        if not name or not path:
            fail('--font wants NAME=FILE, got ' + entry)
        take(os.path.dirname(path) or '.', os.path.basename(path))
        files[name] = files.pop(os.path.basename(path))
        lazy.append(name)

    names = {n: hashed_name(n, d) for n, d in files.items()}
    manifest = {
        'id': './',
        'name': 'Ludo',
        'short_name': 'Ludo',
        'description': 'The board game for two to four, against the computer or with friends on one phone.',
        'start_url': './',
        'scope': './',
        'display': 'standalone',
        'orientation': 'portrait',
        'background_color': '#1c2438',
        'theme_color': '#1c2438',
        'icons': [
            {'src': names['icon-192.png'], 'sizes': '192x192', 'type': 'image/png', 'purpose': 'any'},
            {'src': names['icon-512.png'], 'sizes': '512x512', 'type': 'image/png', 'purpose': 'any'},
            {'src': names['maskable-512.png'], 'sizes': '512x512', 'type': 'image/png', 'purpose': 'maskable'},
        ],
    }
    files['manifest.webmanifest'] = (json.dumps(manifest, indent=1) + '\n').encode()
    names['manifest.webmanifest'] = hashed_name('manifest.webmanifest', files['manifest.webmanifest'])

    # The version is the hash of every file's name: any change makes a new one.
    version = hashlib.sha256(' '.join(sorted(names.values())).encode()).hexdigest()[:HASH_DIGITS]
    assets = {n: {'url': names[n], 'size': len(files[n])}
              for n in ('ludo.js', 'ludo.wasm', 'ludo.data', *lazy)}

    with open(os.path.join(a.page, 'index.html'), encoding='utf-8') as f:
        template = f.read()

    def page(test):
        t = template.replace('{{assets}}', json.dumps(assets, separators=(',', ':')))
        t = t.replace('{{test}}', 'window.ludoTestSwitches = true;' if test else '')
        for n, h in names.items():
            t = t.replace('{{%s}}' % n, h)
        if '{{' in t:
            fail('index.html: unknown placeholder near ' + t[t.index('{{'):t.index('{{') + 40])
        return t.replace('<html lang="en">', '<html lang="en">\n<!-- ludo-version %s -->' % version, 1)

    # What the service worker fetches on install: what the page loads to play.
    # Not the fonts fetched on demand (kept once fetched), nor the large
    # icons, which only an install reads (and the system then keeps).
    up_front = ['./'] + sorted(names[n] for n in ('ludo_page.js', 'ludo_load.js', 'ludo.js', 'ludo.wasm',
                                                  'ludo.data', 'manifest.webmanifest', 'icon-32.png'))
    with open(os.path.join(a.page, 'sw.js'), encoding='utf-8') as f:
        sw = f.read().replace('{{version}}', version).replace('{{files}}', json.dumps(up_front))

    def fresh(out):
        if os.path.isdir(out):
            shutil.rmtree(out)

    def write(path, text):
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        siblings(path)

    fresh(a.out)
    os.makedirs(a.out)
    for n, d in files.items():
        path = os.path.join(a.out, names[n])
        with open(path, 'wb') as f:
            f.write(d)
        if os.path.splitext(n)[1] not in NO_SIBLINGS:
            siblings(path)
    write(os.path.join(a.out, 'index.html'), page(False))
    write(os.path.join(a.out, 'sw.js'), sw)
    if a.test_out:
        fresh(a.test_out)
        shutil.copytree(a.out, a.test_out)
        write(os.path.join(a.test_out, 'test.html'), page(True))
    print('package: version %s in %s' % (version, a.out))


if __name__ == '__main__':
    main()
