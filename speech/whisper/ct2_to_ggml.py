#!/usr/bin/python3
"""Converts a whisper model in CTranslate2's layout (model.bin, tokenizer.json) into the ggml
file whisper.cpp loads.

  ct2_to_ggml.py MODEL_DIR OUTPUT

Every variable's name, shape and type is checked against the hyperparameters the file implies;
a file of another version, model kind or layout is refused with a message and exit status
1, and OUTPUT is then left as it was: the result is written beside it and renamed into place.
"""

import json
import os
import struct
import sys
import tempfile

import numpy as np

CT2_VERSION = 6
CT2_KIND = "WhisperSpec"
CT2_REVISION = 3
CT2_DTYPES = {0: np.float32, 1: np.int8, 2: np.int16, 3: np.int32, 4: np.float16}
# The scalar settings of the one architecture whisper.cpp runs: GELU, pre-norm, learnt
# positions, no ALiBi, unscaled embeddings.
CT2_SETTINGS = {"decoder/activation": 3, "decoder/alibi": 0, "decoder/pre_norm": 1,
                "decoder/scale_embeddings": 0, "decoder/start_from_zero_embedding": 0}
IGNORED = ("decoder/alignment_heads", "decoder/alignment_layer")

GGML_MAGIC = 0x67676D6C
GGML_F32, GGML_F16 = 0, 1
SAMPLE_RATE, N_FFT = 16000, 400


class Refused(Exception):
    pass


def read_ct2(path):
    """The variables of a CTranslate2 model file: name -> numpy array; aliases -> target."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0

    def take(fmt):
        nonlocal at
        size = struct.calcsize(fmt)
        if at + size > len(data):
            raise Refused(f"{path}: truncated at byte {at}")
        value = struct.unpack_from(fmt, data, at)
        at += size
        return value[0] if len(value) == 1 else value

    def string():
        nonlocal at
        length = take("<H")
        if length == 0 or at + length > len(data) or data[at + length - 1] != 0:
            raise Refused(f"{path}: malformed name at byte {at}")
        text = data[at:at + length - 1].decode("utf-8", "replace")
        at += length
        return text

    version = take("<I")
    if version != CT2_VERSION:
        raise Refused(f"{path}: CTranslate2 binary version {version}; only {CT2_VERSION} is known")
    kind, revision = string(), take("<I")
    if (kind, revision) != (CT2_KIND, CT2_REVISION):
        raise Refused(f"{path}: {kind} revision {revision}; only {CT2_KIND} revision "
                      f"{CT2_REVISION} is known")
    variables = {}
    for _ in range(take("<I")):
        name = string()
        shape = tuple(take("<I") for _ in range(take("<B")))
        dtype, size = take("<B"), take("<I")
        if dtype not in CT2_DTYPES:
            raise Refused(f"{path}: {name} has unknown type {dtype}")
        if at + size > len(data) or size != int(np.prod(shape)) * np.dtype(CT2_DTYPES[dtype]).itemsize:
            raise Refused(f"{path}: {name} {shape} does not fit its {size} bytes")
        variables[name] = np.frombuffer(data, CT2_DTYPES[dtype], int(np.prod(shape)), at).reshape(shape)
        at += size
    aliases = {}
    for _ in range(take("<I")):
        alias = string()
        aliases[alias] = string()
    if at != len(data):
        raise Refused(f"{path}: {len(data) - at} bytes after the last alias")
    return variables, aliases


def layer_count(variables, prefix):
    count = 0
    while any(name.startswith(f"{prefix}/layer_{count}/") for name in variables):
        count += 1
    return count


def hyperparameters(v):
    """whisper.cpp's hyperparameters, from the shapes of the variables."""
    for name in ("decoder/embeddings/weight", "encoder/position_encodings/encodings",
                 "decoder/position_encodings/encodings", "encoder/conv1/weight",
                 "encoder/num_heads", "decoder/num_heads"):
        if name not in v:
            raise Refused(f"no {name}: not a whisper model")
    n_vocab, n_text_state = v["decoder/embeddings/weight"].shape
    n_audio_ctx, n_audio_state = v["encoder/position_encodings/encodings"].shape
    if v["encoder/conv1/weight"].ndim != 3:
        raise Refused("encoder/conv1/weight is not a convolution")
    hp = {
        "n_vocab": n_vocab, "n_audio_ctx": n_audio_ctx, "n_audio_state": n_audio_state,
        "n_audio_head": int(v["encoder/num_heads"]), "n_audio_layer": layer_count(v, "encoder"),
        "n_text_ctx": v["decoder/position_encodings/encodings"].shape[0],
        "n_text_state": n_text_state, "n_text_head": int(v["decoder/num_heads"]),
        "n_text_layer": layer_count(v, "decoder"), "n_mels": v["encoder/conv1/weight"].shape[1],
    }
    if n_text_state != n_audio_state or hp["n_audio_layer"] == 0 or hp["n_text_layer"] == 0:
        raise Refused(f"unknown layout {hp}")
    for side in ("audio", "text"):
        if hp[f"n_{side}_head"] <= 0 or n_audio_state % hp[f"n_{side}_head"]:
            raise Refused(f"{hp[f'n_{side}_head']} heads do not divide {n_audio_state}")
    return hp


class Writer:
    """Tensors in whisper.cpp's names, each taken from the CTranslate2 variables exactly once."""

    def __init__(self, variables, hp):
        self.v, self.d, self.used, self.tensors = variables, hp["n_audio_state"], set(), []

    def take(self, name, shape):
        if name not in self.v:
            raise Refused(f"no {name}")
        value = self.v[name]
        if value.shape != tuple(shape) or value.dtype not in (np.float16, np.float32):
            raise Refused(f"{name} is {value.dtype} {value.shape}, expected {tuple(shape)}")
        self.used.add(name)
        return value

    def put(self, name, value, ggml_type):
        self.tensors.append((name, value.astype(np.float16 if ggml_type == GGML_F16 else np.float32),
                             ggml_type))

    def linear(self, ct2, ggml, rows, columns=None):
        self.put(f"{ggml}.weight", self.take(f"{ct2}/weight", (rows, columns or self.d)), GGML_F16)
        self.put(f"{ggml}.bias", self.take(f"{ct2}/bias", (rows,)), GGML_F32)

    def norm(self, ct2, ggml):
        self.put(f"{ggml}.weight", self.take(f"{ct2}/gamma", (self.d,)), GGML_F32)
        self.put(f"{ggml}.bias", self.take(f"{ct2}/beta", (self.d,)), GGML_F32)

    def fused(self, ct2, ggml, parts):
        """A fused projection split into whisper's; the key projection has no bias."""
        d = self.d
        weight = self.take(f"{ct2}/weight", (len(parts) * d, d))
        bias = self.take(f"{ct2}/bias", (len(parts) * d,))
        for i, part in enumerate(parts):
            self.put(f"{ggml}.{part}.weight", weight[i * d:(i + 1) * d], GGML_F16)
            if part == "key":
                if np.any(bias[i * d:(i + 1) * d]):
                    raise Refused(f"{ct2}/bias has a key bias, which whisper.cpp has no place for")
            else:
                self.put(f"{ggml}.{part}.bias", bias[i * d:(i + 1) * d], GGML_F32)

    def block(self, ct2, ggml, cross):
        d = self.d
        self.norm(f"{ct2}/self_attention/layer_norm", f"{ggml}.attn_ln")
        self.fused(f"{ct2}/self_attention/linear_0", f"{ggml}.attn", ("query", "key", "value"))
        self.linear(f"{ct2}/self_attention/linear_1", f"{ggml}.attn.out", d)
        if cross:
            self.norm(f"{ct2}/attention/layer_norm", f"{ggml}.cross_attn_ln")
            self.linear(f"{ct2}/attention/linear_0", f"{ggml}.cross_attn.query", d)
            self.fused(f"{ct2}/attention/linear_1", f"{ggml}.cross_attn", ("key", "value"))
            self.linear(f"{ct2}/attention/linear_2", f"{ggml}.cross_attn.out", d)
        self.norm(f"{ct2}/ffn/layer_norm", f"{ggml}.mlp_ln")
        self.linear(f"{ct2}/ffn/linear_0", f"{ggml}.mlp.0", 4 * d)
        self.linear(f"{ct2}/ffn/linear_1", f"{ggml}.mlp.2", d, 4 * d)


def tensors_of(variables, aliases, hp):
    d, w = hp["n_audio_state"], Writer(variables, hp)
    for name, expected in CT2_SETTINGS.items():
        if name not in variables or int(variables[name]) != expected:
            raise Refused(f"{name} is not {expected}: an architecture whisper.cpp does not run")
        w.used.add(name)
    w.used.update(n for n in IGNORED + ("encoder/num_heads", "decoder/num_heads") if n in variables)
    if aliases != {"decoder/projection/weight": "decoder/embeddings/weight"}:
        raise Refused(f"unknown aliases {aliases}: the output projection must be the embeddings")

    w.put("encoder.positional_embedding",
          w.take("encoder/position_encodings/encodings", (hp["n_audio_ctx"], d)), GGML_F32)
    for conv, inputs in (("conv1", hp["n_mels"]), ("conv2", d)):
        w.put(f"encoder.{conv}.weight", w.take(f"encoder/{conv}/weight", (d, inputs, 3)), GGML_F16)
        w.put(f"encoder.{conv}.bias", w.take(f"encoder/{conv}/bias", (d,)).reshape(d, 1), GGML_F32)
    for i in range(hp["n_audio_layer"]):
        w.block(f"encoder/layer_{i}", f"encoder.blocks.{i}", cross=False)
    w.norm("encoder/layer_norm", "encoder.ln_post")

    w.put("decoder.positional_embedding",
          w.take("decoder/position_encodings/encodings", (hp["n_text_ctx"], d)), GGML_F32)
    w.put("decoder.token_embedding.weight",
          w.take("decoder/embeddings/weight", (hp["n_vocab"], d)), GGML_F16)
    for i in range(hp["n_text_layer"]):
        w.block(f"decoder/layer_{i}", f"decoder.blocks.{i}", cross=True)
    w.norm("decoder/layer_norm", "decoder.ln")

    unused = sorted(set(variables) - w.used)
    if unused:
        raise Refused(f"variables whisper.cpp has no place for: {', '.join(unused[:5])}")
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
    variables, aliases = read_ct2(os.path.join(model_dir, "model.bin"))
    hp = hyperparameters(variables)
    tensors = tensors_of(variables, aliases, hp)
    tokens = vocabulary(os.path.join(model_dir, "tokenizer.json"), hp["n_vocab"])
    folder = os.path.dirname(os.path.abspath(output))
    fd, partial = tempfile.mkstemp(dir=folder, prefix=".partial-")
    try:
        with os.fdopen(fd, "wb") as out:
            write_ggml(out, hp, mel_filters(hp["n_mels"]), tokens, tensors)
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
        print(f"ct2_to_ggml: refused: {error}", file=sys.stderr)
        return 1
    print(f"{argv[2]}: {hp['n_audio_layer']} + {hp['n_text_layer']} layers of {hp['n_audio_state']}, "
          f"{hp['n_vocab']} tokens")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
