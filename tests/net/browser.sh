#!/usr/bin/env bash
# A real browser against the share server: headless Chromium (driven by
# playwright-core) opens the page of a serve-mode vek-files, uploads two files,
# makes a folder, renames and deletes a file, downloads one, and the disk is
# checked after each step. A screenshot of the page is left in the build folder.
set -euo pipefail

: "${VEK_BIN:?}" "${VEK_BINARY_DIR:?}"
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "chromium is missing (scripts/deps.sh installs it)"; exit 1; }

pw_ver=1.66.0
pw_dir="${XDG_CACHE_HOME:-$HOME/.cache}/vek-files/playwright-core-$pw_ver"
if [ ! -f "$pw_dir/node_modules/playwright-core/package.json" ]; then
  mkdir -p "$pw_dir"
  npm install --silent --no-audit --no-fund --prefix "$pw_dir" "playwright-core@$pw_ver" >/dev/null 2>&1 ||
    { echo "could not install playwright-core $pw_ver into $pw_dir"; exit 1; }
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

share="$work/share"
mkdir -p "$share" "$work/home" "$work/up"
printf 'hello from the console\n' >"$share/hello.txt"
head -c 300000 /dev/urandom >"$work/up/photo one.bin"
printf 'second upload\n' >"$work/up/名字.txt"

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
const [base, share, up, shot] = process.argv.slice(2);
const must = (cond, what) => { if (!cond) throw new Error('check failed: ' + what); };
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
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

    await page.screenshot({ path: shot, fullPage: true });
  } finally {
    await browser.close();
  }
})().catch(e => { console.error(e.message || e); process.exit(1); });
JS

# The project's UI font gives the page's Chinese texts glyphs in the screenshot.
mkdir -p "$work/home/.fonts"
font="${VEK_SOURCE_DIR:-}/assets/fonts/NotoSansSC-Regular.ttf"
[ -f "$font" ] && ln -s "$font" "$work/home/.fonts/"

HOME="$work/home" NODE_PATH="$pw_dir/node_modules" timeout 120 node "$work/drive.js" "http://127.0.0.1:$port" "$share" "$work/up" \
  "$VEK_BINARY_DIR/net-browser.png"
echo "browser flow ok on port $port; screenshot $VEK_BINARY_DIR/net-browser.png"
