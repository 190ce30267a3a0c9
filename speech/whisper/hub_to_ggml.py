#!/usr/bin/python3
"""Converts a whisper model as the model hub publishes it (config.json, tokenizer.json,
model.safetensors) into the ggml file whisper.cpp loads.

  hub_to_ggml.py MODEL_DIR OUTPUT

Every tensor's name, shape and type is checked against the hyperparameters of config.json; a
model of another architecture or layout is refused with a message and exit status 1, and OUTPUT
is then left as it was: the result is written beside it and renamed into place.
"""

import json
import os
import struct
import sys
import tempfile

import numpy as np

SAFETENSORS_DTYPES = {"F32": np.float32, "F16": np.float16}
# The settings of the one architecture whisper.cpp runs: GELU, unscaled embeddings.
CONFIG_SETTINGS = {"model_type": "whisper", "activation_function": "gelu",
                   "scale_embedding": False}

GGML_MAGIC = 0x67676D6C
GGML_F32, GGML_F16 = 0, 1
SAMPLE_RATE, N_FFT = 16000, 400


class Refused(Exception):
    pass


def read_safetensors(path):
    """The tensors of a safetensors file: name -> numpy array (mapped, not read)."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        prefix = f.read(8)
        if len(prefix) < 8:
            raise Refused(f"{path}: truncated header")
        (length,) = struct.unpack("<Q", prefix)
        if length > size - 8:
            raise Refused(f"{path}: a header of {length} bytes in a file of {size}")
        try:
            header = json.loads(f.read(length))
        except ValueError:
            raise Refused(f"{path}: the header is not JSON")
    if not isinstance(header, dict):
        raise Refused(f"{path}: the header is not an object")
    header.pop("__metadata__", None)
    data = np.memmap(path, np.uint8, "r") if size > 8 + length else np.zeros(0, np.uint8)
    tensors = {}
    for name, entry in header.items():
        try:
            dtype, shape, (begin, end) = entry["dtype"], tuple(entry["shape"]), entry["data_offsets"]
        except (KeyError, TypeError, ValueError):
            raise Refused(f"{path}: {name} is not described")
        if not all(isinstance(n, int) and n >= 0 for n in shape + (begin, end)):
            raise Refused(f"{path}: {name} has a shape or offsets that are no counts")
        if dtype not in SAFETENSORS_DTYPES:
            raise Refused(f"{path}: {name} is {dtype}; only F32 and F16 are known")
        nbytes = int(np.prod(shape)) * np.dtype(SAFETENSORS_DTYPES[dtype]).itemsize
        if not 0 <= begin <= end <= size - 8 - length or end - begin != nbytes:
            raise Refused(f"{path}: {name} {shape} does not fit bytes {begin} to {end}")
        at = 8 + length + begin
        tensors[name] = data[at:at + nbytes].view(SAFETENSORS_DTYPES[dtype]).reshape(shape)
    return tensors


def hyperparameters(config):
    """whisper.cpp's hyperparameters, from config.json; the tensors are checked against them as
    they are taken."""
    for key, expected in CONFIG_SETTINGS.items():
        if config.get(key) != expected:
            raise Refused(f"config.json: {key} is {config.get(key)!r}, not {expected!r}: "
                          "an architecture whisper.cpp does not run")
    try:
        hp = {
            "n_vocab": int(config["vocab_size"]), "n_audio_ctx": int(config["max_source_positions"]),
            "n_audio_state": int(config["d_model"]),
            "n_audio_head": int(config["encoder_attention_heads"]),
            "n_audio_layer": int(config["encoder_layers"]),
            "n_text_ctx": int(config["max_target_positions"]), "n_text_state": int(config["d_model"]),
            "n_text_head": int(config["decoder_attention_heads"]),
            "n_text_layer": int(config["decoder_layers"]), "n_mels": int(config["num_mel_bins"]),
        }
    except (KeyError, TypeError, ValueError) as error:
        raise Refused(f"config.json: no whole number for {error}")
    d = hp["n_audio_state"]
    if min(hp.values()) <= 0:
        raise Refused(f"config.json: unknown layout {hp}")
    for side in ("audio", "text"):
        if d % hp[f"n_{side}_head"]:
            raise Refused(f"{hp[f'n_{side}_head']} heads do not divide {d}")
    for side in ("encoder", "decoder"):
        if config.get(f"{side}_ffn_dim", 4 * d) != 4 * d:
            raise Refused(f"config.json: {side}_ffn_dim is not four times d_model")
    return hp


class Writer:
    """Tensors in whisper.cpp's names, each taken from the hub's tensors exactly once."""

    def __init__(self, tensors, hp):
        self.v, self.d, self.used, self.tensors = tensors, hp["n_audio_state"], set(), []

    def take(self, name, shape):
        if name not in self.v:
            raise Refused(f"no {name}")
        value = self.v[name]
        if value.shape != tuple(shape):
            raise Refused(f"{name} is {value.shape}, expected {tuple(shape)}")
        self.used.add(name)
        return value

    def put(self, name, value, ggml_type):
        self.tensors.append((name, value.astype(np.float16 if ggml_type == GGML_F16 else np.float32),
                             ggml_type))

    def linear(self, hub, ggml, rows, columns=None, bias=True):
        self.put(f"{ggml}.weight", self.take(f"{hub}.weight", (rows, columns or self.d)), GGML_F16)
        if bias:
            self.put(f"{ggml}.bias", self.take(f"{hub}.bias", (rows,)), GGML_F32)

    def norm(self, hub, ggml):
        self.put(f"{ggml}.weight", self.take(f"{hub}.weight", (self.d,)), GGML_F32)
        self.put(f"{ggml}.bias", self.take(f"{hub}.bias", (self.d,)), GGML_F32)

    def attention(self, hub, ggml):
        """whisper's key projection has no bias."""
        for part, projection in (("query", "q_proj"), ("key", "k_proj"), ("value", "v_proj"),
                                 ("out", "out_proj")):
            self.linear(f"{hub}.{projection}", f"{ggml}.{part}", self.d, bias=part != "key")

    def block(self, hub, ggml, cross):
        self.norm(f"{hub}.self_attn_layer_norm", f"{ggml}.attn_ln")
        self.attention(f"{hub}.self_attn", f"{ggml}.attn")
        if cross:
            self.norm(f"{hub}.encoder_attn_layer_norm", f"{ggml}.cross_attn_ln")
            self.attention(f"{hub}.encoder_attn", f"{ggml}.cross_attn")
        self.norm(f"{hub}.final_layer_norm", f"{ggml}.mlp_ln")
        self.linear(f"{hub}.fc1", f"{ggml}.mlp.0", 4 * self.d)
        self.linear(f"{hub}.fc2", f"{ggml}.mlp.2", self.d, 4 * self.d)


def tensors_of(tensors, hp):
    d, w = hp["n_audio_state"], Writer(tensors, hp)
    w.put("encoder.positional_embedding",
          w.take("model.encoder.embed_positions.weight", (hp["n_audio_ctx"], d)), GGML_F32)
    for conv, inputs in (("conv1", hp["n_mels"]), ("conv2", d)):
        w.put(f"encoder.{conv}.weight", w.take(f"model.encoder.{conv}.weight", (d, inputs, 3)),
              GGML_F16)
        w.put(f"encoder.{conv}.bias",
              w.take(f"model.encoder.{conv}.bias", (d,)).reshape(d, 1), GGML_F32)
    for i in range(hp["n_audio_layer"]):
        w.block(f"model.encoder.layers.{i}", f"encoder.blocks.{i}", cross=False)
    w.norm("model.encoder.layer_norm", "encoder.ln_post")

    w.put("decoder.positional_embedding",
          w.take("model.decoder.embed_positions.weight", (hp["n_text_ctx"], d)), GGML_F32)
    embeddings = w.take("model.decoder.embed_tokens.weight", (hp["n_vocab"], d))
    w.put("decoder.token_embedding.weight", embeddings, GGML_F16)
    for i in range(hp["n_text_layer"]):
        w.block(f"model.decoder.layers.{i}", f"decoder.blocks.{i}", cross=True)
    w.norm("model.decoder.layer_norm", "decoder.ln")

    # whisper.cpp projects onto the embeddings; a file may spell the tie out.
    if "proj_out.weight" in tensors:
        if not np.array_equal(w.take("proj_out.weight", (hp["n_vocab"], d)), embeddings):
            raise Refused("proj_out.weight is not the embeddings, which whisper.cpp projects onto")
    unused = sorted(set(tensors) - w.used)
    if unused:
        raise Refused(f"tensors whisper.cpp has no place for: {', '.join(unused[:5])}")
    return w.tensors


def byte_decoder():
    """GPT-2's byte-level alphabet: each of the 256 bytes as the character a token spells it with."""
    printable = (list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) +
                 list(range(ord("®"), ord("ÿ") + 1)))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[chr(b)] = b
        else:
            chars[chr(256 + extra)] = b
            extra += 1
    return chars


def vocabulary(tokenizer_path, n_vocab):
    """The byte strings of the ordinary tokens, in id order: those before <|endoftext|>."""
    with open(tokenizer_path, encoding="utf-8") as f:
        tokenizer = json.load(f)
    ids = {t["content"]: t["id"] for t in tokenizer.get("added_tokens", [])}
    vocab = tokenizer.get("model", {}).get("vocab")
    if "<|endoftext|>" not in ids or not isinstance(vocab, dict):
        raise Refused(f"{tokenizer_path}: not a whisper tokenizer")
    count = ids["<|endoftext|>"]
    expected = 50256 if n_vocab == 51864 else 50257
    if count != expected:
        raise Refused(f"{tokenizer_path}: {count} ordinary tokens, expected {expected}")
    chars, tokens = byte_decoder(), [None] * count
    for text, i in vocab.items():
        if 0 <= i < count:
            try:
                tokens[i] = bytes(chars[c] for c in text)
            except KeyError:
                raise Refused(f"{tokenizer_path}: token {i} is not byte-level")
    if any(t is None for t in tokens[:-1]):
        raise Refused(f"{tokenizer_path}: ordinary tokens missing")
    return [t or b"" for t in tokens]  # the multilingual table leaves its last one unused


def mel_filters(n_mels):
    """The Slaney-style mel filter bank (area-normalised triangles on the Slaney mel scale)
    over the 201 bins of a 400-point FFT at 16 kHz, as whisper was trained with."""
    f_sp, min_log_hz, min_log_mel = 200.0 / 3, 1000.0, 15.0
    logstep = np.log(6.4) / 27.0

    def hz_to_mel(hz):
        return min_log_mel + np.log(hz / min_log_hz) / logstep if hz >= min_log_hz else hz / f_sp

    def mel_to_hz(mel):
        return np.where(mel >= min_log_mel, min_log_hz * np.exp(logstep * (mel - min_log_mel)),
                        f_sp * mel)

    bins = np.fft.rfftfreq(N_FFT, 1.0 / SAMPLE_RATE)
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2))
    widths = np.diff(edges)
    ramps = edges[:, None] - bins[None, :]
    rising = -ramps[:-2] / widths[:-1, None]
    falling = ramps[2:] / widths[1:, None]
    weights = np.maximum(0, np.minimum(rising, falling))
    return (weights * (2.0 / (edges[2:] - edges[:-2]))[:, None]).astype(np.float32)


def write_ggml(out, hp, filters, tokens, tensors):
    out.write(struct.pack("<I", GGML_MAGIC))
    for key in ("n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer",
                "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer", "n_mels"):
        out.write(struct.pack("<i", hp[key]))
    out.write(struct.pack("<i", GGML_F16))  # the file's type: weights in half precision
    out.write(struct.pack("<ii", *filters.shape))
    out.write(filters.tobytes())
    out.write(struct.pack("<i", len(tokens)))
    for token in tokens:
        out.write(struct.pack("<I", len(token)))
        out.write(token)
    for name, value, ggml_type in tensors:
        encoded = name.encode()
        out.write(struct.pack("<iii", value.ndim, len(encoded), ggml_type))
        out.write(struct.pack(f"<{value.ndim}i", *reversed(value.shape)))  # ggml counts from the last
        out.write(encoded)
        out.write(np.ascontiguousarray(value).tobytes())


def convert(model_dir, output):
    try:
        with open(os.path.join(model_dir, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
    except ValueError:
        raise Refused("config.json is not JSON")
    if not isinstance(config, dict):
        raise Refused("config.json is not an object")
    tensors = read_safetensors(os.path.join(model_dir, "model.safetensors"))
    hp = hyperparameters(config)
    converted = tensors_of(tensors, hp)
    tokens = vocabulary(os.path.join(model_dir, "tokenizer.json"), hp["n_vocab"])
    folder = os.path.dirname(os.path.abspath(output))
    fd, partial = tempfile.mkstemp(dir=folder, prefix=".partial-")
    try:
        with os.fdopen(fd, "wb") as out:
            write_ggml(out, hp, mel_filters(hp["n_mels"]), tokens, converted)
        os.chmod(partial, 0o644)
        os.replace(partial, output)
    except BaseException:
        os.unlink(partial)
        raise
    return hp


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        hp = convert(argv[1], argv[2])
    except (Refused, OSError, ValueError) as error:
        print(f"hub_to_ggml: refused: {error}", file=sys.stderr)
        return 1
    print(f"{argv[2]}: {hp['n_audio_layer']} + {hp['n_text_layer']} layers of {hp['n_audio_state']}, "
          f"{hp['n_vocab']} tokens")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
