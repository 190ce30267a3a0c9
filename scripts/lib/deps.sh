# Sourced: where fetched dependencies and the models' sources are kept between runs, the pinned
# whisper.cpp, and the checked download. The cache is per user, so fresh clones share it.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmora
whisper_version=1.9.1
whisper_src=$cache/whisper.cpp-$whisper_version
whisper_build=$whisper_src/build
mkdir -p "$cache"

# file from url unless the cache has it, then checked against sha256 (removed if it fails, so
# that the next run fetches it anew). The sourcing script defines fail.
fetch_checked() {
  local url=$1 file=$2 sha256=$3
  if [ ! -e "$file" ]; then
    curl -fsSL --retry 3 -o "$file.partial" "$url" || { rm -f "$file.partial"; fail "cannot fetch $url"; }
    mv "$file.partial" "$file"
  fi
  echo "$sha256  $file" | sha256sum -c --quiet - >&2 ||
    { rm -f "$file"; fail "$url does not have the pinned sha256 (removed; run again to fetch it anew)"; }
}
