#!/usr/bin/python3
"""Tests of ct2_to_ggml on small models written here in CTranslate2's layout.

  ct2_to_ggml_test.py                 runs the tests
  ct2_to_ggml_test.py --small DIR     writes the small model into DIR (for the C++ tests)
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
import ct2_to_ggml  # noqa: E402

D, HEADS, VOCAB = 8, 2, 51864  # whisper's English-only vocabulary, a tiny width


def small_variables(d=D, layers=1):
    """The variables of a whisper model of width d; each matrix holds its own values."""
    rng = np.random.default_rng(7)
    v = {}

    def put(name, *shape):
        v[name] = rng.standard_normal(shape).astype(np.float16)

    def attention(prefix, fused):
        put(f"{prefix}/layer_norm/gamma", d)
        put(f"{prefix}/layer_norm/beta", d)
        for i, rows in enumerate(fused):
            put(f"{prefix}/linear_{i}/weight", rows * d, d)
            put(f"{prefix}/linear_{i}/bias", rows * d)

    def block(prefix, cross):
        attention(f"{prefix}/self_attention", (3, 1))
        v[f"{prefix}/self_attention/linear_0/bias"][d:2 * d] = 0  # no key bias
        if cross:
            attention(f"{prefix}/attention", (1, 2, 1))
            v[f"{prefix}/attention/linear_1/bias"][:d] = 0
        put(f"{prefix}/ffn/layer_norm/gamma", d)
        put(f"{prefix}/ffn/layer_norm/beta", d)
        put(f"{prefix}/ffn/linear_0/weight", 4 * d, d)
        put(f"{prefix}/ffn/linear_0/bias", 4 * d)
        put(f"{prefix}/ffn/linear_1/weight", d, 4 * d)
        put(f"{prefix}/ffn/linear_1/bias", d)

    put("encoder/conv1/weight", d, 80, 3)
    put("encoder/conv1/bias", d)
    put("encoder/conv2/weight", d, d, 3)
    put("encoder/conv2/bias", d)
    put("encoder/position_encodings/encodings", 1500, d)
    put("encoder/layer_norm/gamma", d)
    put("encoder/layer_norm/beta", d)
    put("decoder/embeddings/weight", VOCAB, d)
    put("decoder/position_encodings/encodings", 448, d)
    put("decoder/layer_norm/gamma", d)
    put("decoder/layer_norm/beta", d)
    for i in range(layers):
        block(f"encoder/layer_{i}", cross=False)
        block(f"decoder/layer_{i}", cross=True)
    v["encoder/num_heads"] = np.array(HEADS, np.int16)
    v["decoder/num_heads"] = np.array(HEADS, np.int16)
    for name, value in ct2_to_ggml.CT2_SETTINGS.items():
        v[name] = np.array(value, np.int8)
    v["decoder/alignment_heads"] = np.array([1, 0], np.int16)
    return v


def write_ct2(folder, variables, version=6, kind="WhisperSpec", revision=3,
              aliases=(("decoder/projection/weight", "decoder/embeddings/weight"),)):
    types = {np.dtype(np.float32): 0, np.dtype(np.int8): 1, np.dtype(np.int16): 2,
             np.dtype(np.float16): 4}

    def string(out, text):
        out.write(struct.pack("<H", len(text) + 1) + text.encode() + b"\0")

    with open(os.path.join(folder, "model.bin"), "wb") as out:
        out.write(struct.pack("<I", version))
        string(out, kind)
        out.write(struct.pack("<II", revision, len(variables)))
        for name in sorted(variables):
            value = variables[name]
            string(out, name)
            out.write(struct.pack("<B", value.ndim) + struct.pack(f"<{value.ndim}I", *value.shape))
            out.write(struct.pack("<BI", types[value.dtype], value.nbytes) + value.tobytes())
        out.write(struct.pack("<I", len(aliases)))
        for alias, target in aliases:
            string(out, alias)
            string(out, target)


def write_tokenizer(folder, ordinary=50256):
    """Byte-level tokens: the 256 bytes, then pairs of them."""
    chars = {b: c for c, b in ct2_to_ggml.byte_decoder().items()}
    vocab = {chars[b]: b for b in range(256)}
    for i in range(256, ordinary):
        pair = i - 256
        vocab[chars[pair // 256] + chars[pair % 256]] = i
    tokenizer = {"added_tokens": [{"id": ordinary, "content": "<|endoftext|>"}],
                 "model": {"type": "BPE", "vocab": vocab}}
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump(tokenizer, out)


def write_small(folder, variables=None, **layout):
    os.makedirs(folder, exist_ok=True)
    write_ct2(folder, small_variables() if variables is None else variables, **layout)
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

    assert take("<I")[0] == ct2_to_ggml.GGML_MAGIC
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
    return subprocess.run([sys.executable, os.path.join(HERE, "ct2_to_ggml.py"), folder, output],
                          capture_output=True, text=True)


class Converts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.model = os.path.join(self.dir.name, "ct2")
        self.output = os.path.join(self.dir.name, "ggml-small.bin")

    def tearDown(self):
        self.dir.cleanup()

    def test_every_tensor_lands_under_its_whisper_name(self):
        variables = small_variables()
        write_small(self.model, variables)
        self.assertEqual(convert(self.model, self.output).returncode, 0)
        hp, filters, tokens, tensors = read_ggml(self.output)
        self.assertEqual(hp, (VOCAB, 1500, D, HEADS, 1, 448, D, HEADS, 1, 80, 1))
        self.assertEqual(filters.shape, (80, 201))
        self.assertEqual(len(tokens), 50256)
        self.assertEqual(tokens[ord("a")], b"a")
        self.assertEqual(tokens[256 + 0x20 * 256 + 0x41], b" A")  # Ġ spells the space
        self.assertEqual(len(tensors), 7 + 15 + 4 + 24)
        qkv = variables["encoder/layer_0/self_attention/linear_0/weight"]
        cases = [  # whisper's name, its type, where its values come from
            ("encoder.blocks.0.attn.query.weight", 1, qkv[:D]),
            ("encoder.blocks.0.attn.key.weight", 1, qkv[D:2 * D]),
            ("encoder.blocks.0.attn.value.weight", 1, qkv[2 * D:]),
            ("encoder.blocks.0.attn.value.bias", 0,
             variables["encoder/layer_0/self_attention/linear_0/bias"][2 * D:]),
            ("decoder.blocks.0.cross_attn.value.weight", 1,
             variables["decoder/layer_0/attention/linear_1/weight"][D:]),
            ("decoder.blocks.0.cross_attn.query.bias", 0,
             variables["decoder/layer_0/attention/linear_0/bias"]),
            ("decoder.blocks.0.mlp.2.weight", 1, variables["decoder/layer_0/ffn/linear_1/weight"]),
            ("decoder.blocks.0.cross_attn_ln.weight", 0,
             variables["decoder/layer_0/attention/layer_norm/gamma"]),
            ("encoder.conv1.weight", 1, variables["encoder/conv1/weight"]),
            ("encoder.conv1.bias", 0, variables["encoder/conv1/bias"].reshape(D, 1)),
            ("encoder.ln_post.bias", 0, variables["encoder/layer_norm/beta"]),
            ("decoder.token_embedding.weight", 1, variables["decoder/embeddings/weight"]),
            ("decoder.positional_embedding", 0,
             variables["decoder/position_encodings/encodings"]),
        ]
        for name, kind, expected in cases:
            with self.subTest(name):
                self.assertEqual(tensors[name][0], kind)
                np.testing.assert_array_equal(tensors[name][2], expected.astype(np.float32))
        self.assertNotIn("encoder.blocks.0.attn.key.bias", tensors)

    def test_the_mel_filters_are_those_whisper_was_trained_with(self):
        filters = ct2_to_ggml.mel_filters(80)
        self.assertEqual(filters.shape, (80, 201))
        # Values of the filter bank the model's own tools ship, to float precision.
        for band, bin, value in ((0, 1, 0.02486259490), (10, 14, 0.0), (40, 43, 0.01473556645),
                                 (79, 190, 0.00223205495)):
            self.assertAlmostEqual(float(filters[band, bin]), value, places=8)
        self.assertEqual([int(filters[b].argmax()) for b in (0, 40, 79)], [1, 43, 192])

    def test_unknown_layouts_are_refused_and_leave_the_output_alone(self):
        def variables_with(change):
            v = small_variables()
            change(v)
            return v

        def key_bias(v):
            v["encoder/layer_0/self_attention/linear_0/bias"][D] = 1

        def flat_conv(v):
            v["encoder/conv1/weight"] = v["encoder/conv1/weight"].reshape(D, 240)

        cases = [
            ("version", small_variables(), {"version": 5}, "binary version 5"),
            ("model kind", small_variables(), {"kind": "TransformerSpec"}, "TransformerSpec"),
            ("revision", small_variables(), {"revision": 4}, "revision 4"),
            ("key bias", variables_with(key_bias), {}, "key bias"),
            ("shape", variables_with(flat_conv), {}, "not a convolution"),
            ("wrong width", variables_with(
                lambda v: v.update({"encoder/layer_0/ffn/linear_0/bias": np.zeros(3, np.float16)})),
             {}, "expected (32,)"),
            ("unknown variable", variables_with(
                lambda v: v.update({"encoder/layer_0/extra/weight": np.zeros(2, np.float16)})),
             {}, "no place for"),
            ("missing variable", variables_with(lambda v: v.pop("decoder/layer_norm/beta")), {},
             "no decoder/layer_norm/beta"),
            ("other activation", variables_with(
                lambda v: v.update({"decoder/activation": np.array(1, np.int8)})), {},
             "decoder/activation"),
            ("untied projection", small_variables(), {"aliases": ()}, "aliases"),
        ]
        for label, variables, layout, message in cases:
            with self.subTest(label):
                write_small(self.model, variables, **layout)
                with open(self.output, "wb") as out:
                    out.write(b"before")
                result = convert(self.model, self.output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), b"before")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["ct2", "ggml-small.bin"])

    def test_a_truncated_model_is_refused(self):
        write_small(self.model)
        path = os.path.join(self.model, "model.bin")
        size = os.path.getsize(path)
        for keep in (0, 3, 40, size // 2, size - 1):
            with self.subTest(keep=keep):
                write_small(self.model)
                os.truncate(path, keep)
                result = convert(self.model, self.output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--small":
        write_small(sys.argv[2])
        sys.exit(0)
    unittest.main()
