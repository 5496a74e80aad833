# Sourced by scripts/deps.sh and the browser tests: the playwright-core that drives
# Chromium. 1.61.1 is the newest release whose engines accept Node 18, Debian 12's
# node; later ones refuse to start there.
pw_ver=1.61.1
pw_dir="${XDG_CACHE_HOME:-$HOME/.cache}/vek-files/playwright-core-$pw_ver"

# install_playwright: installs it into $pw_dir unless it is there; false on failure.
install_playwright() {
  [ -f "$pw_dir/node_modules/playwright-core/package.json" ] && return 0
  mkdir -p "$pw_dir"
  npm install --silent --no-audit --no-fund --prefix "$pw_dir" "playwright-core@$pw_ver" >/dev/null 2>&1
}
