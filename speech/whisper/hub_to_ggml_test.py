#!/usr/bin/python3
"""Tests of hub_to_ggml on small models written here as the model hub publishes them.

  hub_to_ggml_test.py                 runs the tests
  hub_to_ggml_test.py --small DIR     writes the small model into DIR (for the C++ tests)
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hub_to_ggml  # noqa: E402

D, HEADS, VOCAB = 8, 2, 51864  # whisper's English-only vocabulary, a tiny width


def small_config(**changes):
    config = {"model_type": "whisper", "activation_function": "gelu", "scale_embedding": False,
              "vocab_size": VOCAB, "max_source_positions": 1500, "max_target_positions": 448,
              "d_model": D, "encoder_attention_heads": HEADS, "decoder_attention_heads": HEADS,
              "encoder_layers": 1, "decoder_layers": 1, "num_mel_bins": 80,
              "encoder_ffn_dim": 4 * D, "decoder_ffn_dim": 4 * D}
    config.update(changes)
    return config


def small_tensors(d=D, dtype=np.float32):
    """The tensors of a whisper model of width d, one layer a side; each holds its own values."""
    rng = np.random.default_rng(7)
    v = {}

    def put(name, *shape):
        v[name] = rng.standard_normal(shape).astype(dtype)

    def attention(prefix):
        for projection in ("q_proj", "k_proj", "v_proj", "out_proj"):
            put(f"{prefix}.{projection}.weight", d, d)
            if projection != "k_proj":
                put(f"{prefix}.{projection}.bias", d)

    def norm(prefix):
        put(f"{prefix}.weight", d)
        put(f"{prefix}.bias", d)

    def block(prefix, cross):
        norm(f"{prefix}.self_attn_layer_norm")
        attention(f"{prefix}.self_attn")
        if cross:
            norm(f"{prefix}.encoder_attn_layer_norm")
            attention(f"{prefix}.encoder_attn")
        norm(f"{prefix}.final_layer_norm")
        put(f"{prefix}.fc1.weight", 4 * d, d)
        put(f"{prefix}.fc1.bias", 4 * d)
        put(f"{prefix}.fc2.weight", d, 4 * d)
        put(f"{prefix}.fc2.bias", d)

    put("model.encoder.conv1.weight", d, 80, 3)
    put("model.encoder.conv1.bias", d)
    put("model.encoder.conv2.weight", d, d, 3)
    put("model.encoder.conv2.bias", d)
    put("model.encoder.embed_positions.weight", 1500, d)
    norm("model.encoder.layer_norm")
    put("model.decoder.embed_tokens.weight", VOCAB, d)
    put("model.decoder.embed_positions.weight", 448, d)
    norm("model.decoder.layer_norm")
    block("model.encoder.layers.0", cross=False)
    block("model.decoder.layers.0", cross=True)
    return v


def write_safetensors(path, tensors, dtypes=None):
    """tensors in the safetensors layout; dtypes overrides a tensor's declared type."""
    names = {np.dtype(np.float32): "F32", np.dtype(np.float16): "F16"}
    header, at = {"__metadata__": {"format": "pt"}}, 0
    for name, value in tensors.items():
        header[name] = {"dtype": (dtypes or {}).get(name, names[value.dtype]),
                        "shape": list(value.shape), "data_offsets": [at, at + value.nbytes]}
        at += value.nbytes
    encoded = json.dumps(header).encode()
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(encoded)) + encoded)
        for value in tensors.values():
            out.write(np.ascontiguousarray(value).tobytes())


def write_tokenizer(folder, ordinary=50256):
    """Byte-level tokens: the 256 bytes, then pairs of them."""
    chars = {b: c for c, b in hub_to_ggml.byte_decoder().items()}
    vocab = {chars[b]: b for b in range(256)}
    for i in range(256, ordinary):
        pair = i - 256
        vocab[chars[pair // 256] + chars[pair % 256]] = i
    tokenizer = {"added_tokens": [{"id": ordinary, "content": "<|endoftext|>"}],
                 "model": {"type": "BPE", "vocab": vocab}}
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump(tokenizer, out)


def write_small(folder, tensors=None, config=None, dtypes=None):
    os.makedirs(folder, exist_ok=True)
    write_safetensors(os.path.join(folder, "model.safetensors"),
                      small_tensors() if tensors is None else tensors, dtypes)
    with open(os.path.join(folder, "config.json"), "w", encoding="utf-8") as out:
        json.dump(small_config() if config is None else config, out)
    write_tokenizer(folder)


def read_ggml(path):
    """hparams, filters, tokens and name -> (type, numpy shape, array) of a ggml file."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0

    def take(fmt):
        nonlocal at
        value = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return value

    assert take("<I")[0] == hub_to_ggml.GGML_MAGIC
    hp = take("<11i")
    mels, bins = take("<ii")
    filters = np.frombuffer(data, np.float32, mels * bins, at).reshape(mels, bins)
    at += 4 * mels * bins
    tokens = []
    for _ in range(take("<i")[0]):
        (length,) = take("<I")
        tokens.append(data[at:at + length])
        at += length
    tensors = {}
    while at < len(data):
        dims, length, kind = take("<iii")
        shape = tuple(reversed(take(f"<{dims}i")))
        name = data[at:at + length].decode()
        at += length
        dtype = np.float16 if kind == 1 else np.float32
        count = int(np.prod(shape))
        tensors[name] = (kind, shape, np.frombuffer(data, dtype, count, at).reshape(shape))
        at += count * np.dtype(dtype).itemsize
    return hp, filters, tokens, tensors


def convert(folder, output):
    return subprocess.run([sys.executable, os.path.join(HERE, "hub_to_ggml.py"), folder, output],
                          capture_output=True, text=True)


class Converts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.model = os.path.join(self.dir.name, "hub")
        self.output = os.path.join(self.dir.name, "ggml-small.bin")

    def tearDown(self):
        self.dir.cleanup()

    def test_every_tensor_lands_under_its_whisper_name(self):
        for dtype in (np.float32, np.float16):
            with self.subTest(dtype=dtype.__name__):
                tensors = small_tensors(dtype=dtype)
                # A file may spell out the output projection's tie to the embeddings.
                tensors["proj_out.weight"] = tensors["model.decoder.embed_tokens.weight"]
                write_small(self.model, tensors)
                self.assertEqual(convert(self.model, self.output).returncode, 0)
                self.check_tensors(tensors, *read_ggml(self.output))

    def check_tensors(self, v, hp, filters, tokens, tensors):
        self.assertEqual(hp, (VOCAB, 1500, D, HEADS, 1, 448, D, HEADS, 1, 80, 1))
        self.assertEqual(filters.shape, (80, 201))
        self.assertEqual(len(tokens), 50256)
        self.assertEqual(tokens[ord("a")], b"a")
        self.assertEqual(tokens[256 + 0x20 * 256 + 0x41], b" A")  # Ġ spells the space
        self.assertEqual(len(tensors), 7 + 15 + 4 + 24)
        encoder, decoder = "model.encoder.layers.0", "model.decoder.layers.0"
        cases = [  # whisper's name, its type, where its values come from
            ("encoder.blocks.0.attn.query.weight", 1, v[f"{encoder}.self_attn.q_proj.weight"]),
            ("encoder.blocks.0.attn.key.weight", 1, v[f"{encoder}.self_attn.k_proj.weight"]),
            ("encoder.blocks.0.attn.value.bias", 0, v[f"{encoder}.self_attn.v_proj.bias"]),
            ("encoder.blocks.0.attn.out.weight", 1, v[f"{encoder}.self_attn.out_proj.weight"]),
            ("decoder.blocks.0.cross_attn.value.weight", 1,
             v[f"{decoder}.encoder_attn.v_proj.weight"]),
            ("decoder.blocks.0.cross_attn.query.bias", 0, v[f"{decoder}.encoder_attn.q_proj.bias"]),
            ("decoder.blocks.0.mlp.0.bias", 0, v[f"{decoder}.fc1.bias"]),
            ("decoder.blocks.0.mlp.2.weight", 1, v[f"{decoder}.fc2.weight"]),
            ("decoder.blocks.0.mlp_ln.weight", 0, v[f"{decoder}.final_layer_norm.weight"]),
            ("decoder.blocks.0.cross_attn_ln.weight", 0,
             v[f"{decoder}.encoder_attn_layer_norm.weight"]),
            ("encoder.conv1.weight", 1, v["model.encoder.conv1.weight"]),
            ("encoder.conv1.bias", 0, v["model.encoder.conv1.bias"].reshape(D, 1)),
            ("encoder.ln_post.bias", 0, v["model.encoder.layer_norm.bias"]),
            ("encoder.positional_embedding", 0, v["model.encoder.embed_positions.weight"]),
            ("decoder.token_embedding.weight", 1, v["model.decoder.embed_tokens.weight"]),
            ("decoder.positional_embedding", 0, v["model.decoder.embed_positions.weight"]),
        ]
        for name, kind, expected in cases:
            with self.subTest(name):
                self.assertEqual(tensors[name][0], kind)
                want = expected.astype(np.float16 if kind == 1 else np.float32).astype(np.float32)
                np.testing.assert_array_equal(tensors[name][2], want)
        self.assertNotIn("encoder.blocks.0.attn.key.bias", tensors)

    def test_the_mel_filters_are_those_whisper_was_trained_with(self):
        filters = hub_to_ggml.mel_filters(80)
        self.assertEqual(filters.shape, (80, 201))
        # Values of the filter bank the model's own tools ship, to float precision.
        for band, bin, value in ((0, 1, 0.02486259490), (10, 14, 0.0), (40, 43, 0.01473556645),
                                 (79, 190, 0.00223205495)):
            self.assertAlmostEqual(float(filters[band, bin]), value, places=8)
        self.assertEqual([int(filters[b].argmax()) for b in (0, 40, 79)], [1, 43, 192])

    def test_unknown_layouts_are_refused_and_leave_the_output_alone(self):
        def tensors_with(change):
            v = small_tensors()
            change(v)
            return v

        def untied(v):
            v["proj_out.weight"] = v["model.decoder.embed_tokens.weight"] + 1

        attention = "model.encoder.layers.0.self_attn"
        cases = [  # what is wrong, the tensors, config.json, declared types, the message
            ("other architecture", None, small_config(model_type="wav2vec2"), None, "wav2vec2"),
            ("other activation", None, small_config(activation_function="relu"), None, "relu"),
            ("scaled embeddings", None, small_config(scale_embedding=True), None,
             "scale_embedding"),
            ("heads", None, small_config(encoder_attention_heads=3), None, "3 heads"),
            ("no width", None, {k: v for k, v in small_config().items() if k != "d_model"}, None,
             "d_model"),
            ("feed-forward width", None, small_config(decoder_ffn_dim=3 * D), None, "ffn_dim"),
            ("more layers than tensors", None, small_config(decoder_layers=2), None,
             "no model.decoder.layers.1"),
            ("key bias", tensors_with(
                lambda v: v.update({f"{attention}.k_proj.bias": np.ones(D, np.float32)})),
             None, None, "no place for"),
            ("shape", tensors_with(lambda v: v.update(
                {"model.encoder.conv1.weight": np.zeros((D, 240), np.float32)})),
             None, None, "expected (8, 80, 3)"),
            ("unknown tensor", tensors_with(
                lambda v: v.update({"model.encoder.extra.weight": np.zeros(2, np.float32)})),
             None, None, "no place for"),
            ("missing tensor", tensors_with(lambda v: v.pop("model.decoder.layer_norm.bias")),
             None, None, "no model.decoder.layer_norm.bias"),
            ("untied projection", tensors_with(untied), None, None, "not the embeddings"),
            ("bfloat16", None, None, {"model.encoder.conv1.bias": "BF16"}, "BF16"),
        ]
        for label, tensors, config, dtypes, message in cases:
            with self.subTest(label):
                write_small(self.model, tensors, config, dtypes)
                with open(self.output, "wb") as out:
                    out.write(b"before")
                result = convert(self.model, self.output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), b"before")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["ggml-small.bin", "hub"])

    def test_a_truncated_or_garbled_model_is_refused(self):
        write_small(self.model)
        path = os.path.join(self.model, "model.safetensors")
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            (header,) = struct.unpack("<Q", f.read(8))
        cases = [("truncated", keep, None) for keep in (0, 3, 40, size // 2, size - 1)] + [
            ("header past the end", None, struct.pack("<Q", size)),
            ("header not JSON", None, struct.pack("<Q", header) + b"[" * 8),
            ("a shape of no count", None, struct.pack("<Q", header) + b'{"a": {"dtype": "F32", '
             b'"shape": ["x"], "data_offsets": [0, 4]}}'.ljust(header)),
        ]
        for label, keep, prefix in cases:
            with self.subTest(label, keep=keep):
                write_small(self.model)
                if keep is not None:
                    os.truncate(path, keep)
                else:
                    with open(path, "r+b") as f:
                        f.write(prefix)
                result = convert(self.model, self.output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("refused", result.stderr)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--small":
        write_small(sys.argv[2])
        sys.exit(0)
    unittest.main()
