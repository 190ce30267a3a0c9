# Sourced: where fetched dependencies and the models' sources are kept between runs, and the
# pinned whisper.cpp. The cache is per user, so fresh clones share it.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmora
whisper_version=1.9.1
whisper_src=$cache/whisper.cpp-$whisper_version
whisper_build=$whisper_src/build
mkdir -p "$cache"
