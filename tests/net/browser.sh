#!/usr/bin/env bash
# A real browser against the share server: headless Chromium (driven by
# playwright-core) opens the page of a serve-mode vek-files, uploads files (also
# with ";", quotes, spaces, Chinese and emoji in their names), makes a folder,
# renames and deletes a file, downloads one, reaches an entry whose name is not
# UTF-8, and the disk is checked after each step. Pages of another origin (a
# second loopback port) cannot delete or upload, and a page reached by another
# host name (DNS rebinding) is refused. A screenshot of the page is left in the
# build folder.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/../lib/playwright.sh"

: "${VEK_BIN:?}" "${VEK_BINARY_DIR:?}"
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "chromium is missing (scripts/deps.sh installs it)"; exit 1; }
install_playwright || { echo "could not install playwright-core $pw_ver into $pw_dir"; exit 1; }
share_port_lock
# Chromium reads the upload paths in the locale's encoding; names here are UTF-8.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

share="$work/share"
mkdir -p "$share/victim" "$work/home" "$work/up" "$work/names"
printf 'hello from the console\n' >"$share/hello.txt"
printf 'keep me\n' >"$share/victim/content.txt"
printf 'raw bytes name\n' >"$share/"$'\xff\xfe'".bin"
head -c 300000 /dev/urandom >"$work/up/photo one.bin"
printf 'second upload\n' >"$work/up/名字.txt"
for n in 'song; live.mp3' 'song; studio.mp3' 'say "hi"; x.txt' '名字 😀 1.txt'; do
  printf 'bytes of %s\n' "$n" >"$work/names/$n"
done

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"

HOME="$work/home" MORVEL_SAVE_DIR="$work/home/save" DISPLAY="$display" \
  "$VEK_BIN" --serve-secs 300 "$share" >"$work/serve.out" 2>"$work/serve.err" &
pids+=($!)
for _ in $(seq 600); do grep -q '^serving ' "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^serving //p' "$work/serve.out")
[ -n "$url" ] || { echo "serve mode did not start:"; cat "$work/serve.err"; exit 1; }
port=${url##*:}

cat >"$work/drive.js" <<'JS'
const { chromium } = require('playwright-core');
const fs = require('fs');
const http = require('http');
const [base, share, up, names, shot] = process.argv.slice(2);
const must = (cond, what) => { if (!cond) throw new Error('check failed: ' + what); };
const port = new URL(base).port;
(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    // rebind.test stands for another site's name that resolves to this device
    args: ['--no-proxy-server', '--host-resolver-rules=MAP rebind.test 127.0.0.1'],
  });
  // The other site: a second origin on another loopback port.
  const evil = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    if (req.url === '/delete')
      res.end(`<form method=post action="${base}/op?op=delete&p=&name=victim"></form>` +
              '<script>document.forms[0].submit()</script>');
    else
      res.end(`<script>const f = new FormData(); f.append('f', new Blob(['planted']), 'planted.txt');
               fetch('${base}/up?p=', {method: 'POST', mode: 'no-cors', body: f})
                 .then(() => document.title = 'sent', () => document.title = 'failed');</script>`);
  });
  await new Promise(r => evil.listen(0, '127.0.0.1', r));
  const evilBase = 'http://127.0.0.1:' + evil.address().port;
  try {
    const page = await (await browser.newContext({ acceptDownloads: true })).newPage();
    page.on('dialog', d => d.accept());
    await page.goto(base + '/');
    must((await page.title()) === 'VEK 传文件', 'title');

    await page.setInputFiles('input[name=f]', [up + '/photo one.bin', up + '/名字.txt']);
    await Promise.all([page.waitForURL('**/b?p='), page.click('form[enctype] button')]);
    must(fs.readFileSync(share + '/photo one.bin').equals(fs.readFileSync(up + '/photo one.bin')), 'upload 1');
    must(fs.readFileSync(share + '/名字.txt', 'utf8') === 'second upload\n', 'upload 2');
    must(!fs.readdirSync(share).some(n => n.endsWith('.part')), 'no .part left');
    must(await page.locator('a', { hasText: '名字.txt' }).count() === 1, 'listed');

    // Names the browser has to quote or encode arrive whole, each with its own bytes.
    const tricky = fs.readdirSync(names);
    await page.setInputFiles('input[name=f]', tricky.map(n => names + '/' + n));
    await Promise.all([page.waitForURL('**/b?p='), page.click('form[enctype] button')]);
    for (const n of tricky) {
      must(fs.existsSync(share + '/' + n), 'uploaded name ' + n + ' (folder holds ' + fs.readdirSync(share) + ')');
      must(fs.readFileSync(share + '/' + n, 'utf8') === 'bytes of ' + n + '\n', 'bytes of ' + n);
      must(await page.locator(`a:text-is(${JSON.stringify(n)})`).count() === 1, 'listed ' + n);
    }
    must(!fs.readdirSync(share).some(n => n.endsWith('.part')), 'no .part left after the names');

    await page.fill('input[name=name]', 'new folder');
    await Promise.all([page.waitForURL('**/b?p='), page.click('text=新建')]);
    must(fs.statSync(share + '/new folder').isDirectory(), 'mkdir');

    const row = n => page.locator('tr', { has: page.locator(`a:text-is("${n}")`) });
    await row('名字.txt').locator('input[name=to]').fill('renamed.txt');
    await Promise.all([page.waitForURL('**/b?p='), row('名字.txt').locator('button', { hasText: '改' }).click()]);
    must(!fs.existsSync(share + '/名字.txt') && fs.existsSync(share + '/renamed.txt'), 'rename');

    await Promise.all([page.waitForURL('**/b?p='), row('photo one.bin').locator('button', { hasText: '删' }).click()]);
    must(!fs.existsSync(share + '/photo one.bin'), 'delete');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('a:text-is("hello.txt")')]);
    must(download.suggestedFilename() === 'hello.txt', 'download name');
    must(fs.readFileSync(await download.path(), 'utf8') === 'hello from the console\n', 'download bytes');

    // A name that is not UTF-8: shown with U+FFFD, downloaded and deleted through its row.
    const rawName = Buffer.from([0xff, 0xfe, 0x2e, 0x62, 0x69, 0x6e]);
    const hasRaw = () => fs.readdirSync(share, { encoding: 'buffer' }).some(b => b.equals(rawName));
    const [rawDl] = await Promise.all([page.waitForEvent('download'), page.click('a:text-is("\uFFFD\uFFFD.bin")')]);
    must(fs.readFileSync(await rawDl.path(), 'utf8') === 'raw bytes name\n', 'download of a raw name');
    await page.screenshot({ path: shot, fullPage: true });
    await Promise.all([page.waitForURL('**/b?p='), row('\uFFFD\uFFFD.bin').locator('button', { hasText: '删' }).click()]);
    must(!hasRaw(), 'delete of a raw name');

    // The same page reached as localhost works as well.
    await page.goto('http://localhost:' + port + '/');
    await page.fill('input[name=name]', 'via localhost');
    await Promise.all([page.waitForURL('**/b?p='), page.click('text=新建')]);
    must(fs.statSync(share + '/via localhost').isDirectory(), 'mkdir via localhost');

    // Another site's form cannot delete, nor its script upload.
    const [refused] = await Promise.all([page.waitForResponse(r => r.url().startsWith(base + '/op')),
                                         page.goto(evilBase + '/delete')]);
    must(refused.status() === 403, 'cross-site delete status ' + refused.status());
    must((await refused.text()).includes('<p>forbidden origin</p>'), 'cross-site delete message');
    must(fs.readFileSync(share + '/victim/content.txt', 'utf8') === 'keep me\n', 'victim kept');
    await page.goto(evilBase + '/upload');
    await page.waitForFunction(() => document.title !== '');
    must(!fs.existsSync(share + '/planted.txt'), 'cross-site upload refused');

    // A page fetched under another host name (rebinding) gets nothing of the folder.
    const rebound = await page.goto('http://rebind.test:' + port + '/');
    must(rebound.status() === 403, 'rebinding status ' + rebound.status());
    const text = await page.content();
    must(text.includes('forbidden host') && !text.includes('hello.txt'), 'rebinding page');
  } finally {
    await browser.close();
    evil.close();
  }
})().catch(e => { console.error(e.message || e); process.exit(1); });
JS

# The project's UI font gives the page's Chinese texts glyphs in the screenshot.
mkdir -p "$work/home/.fonts"
font="${VEK_SOURCE_DIR:-}/assets/fonts/NotoSansSC-Regular.ttf"
[ -f "$font" ] && ln -s "$font" "$work/home/.fonts/"

HOME="$work/home" NODE_PATH="$pw_dir/node_modules" timeout 180 node "$work/drive.js" "http://127.0.0.1:$port" "$share" \
  "$work/up" "$work/names" "$VEK_BINARY_DIR/net-browser.png"
echo "browser flow ok on port $port; screenshot $VEK_BINARY_DIR/net-browser.png"
