#!/usr/bin/python3
"""say.py VOICE TEXT_FILE WAV: the text said by one of Piper's neural voices (scripts/voices
fetches them), its phonemes from espeak-ng, into a 16-bit WAV at the voice's own rate.
Every run says a text alike: the voice's noise is seeded."""
import json
import os
import re
import subprocess
import sys
import wave

FOLDER = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                      "velmora", "voices")
sys.path.insert(0, os.path.join(FOLDER, "onnxruntime-1.32.0"))
import numpy  # noqa: E402
import onnxruntime  # noqa: E402


def phonemes(clause, voice):
    """clause's IPA phonemes by espeak-ng, its words apart."""
    ipa = subprocess.run(["espeak-ng", "-q", "-v", voice, "--ipa"], input=clause,
                         capture_output=True, text=True, check=True).stdout
    return " ".join(ipa.split())


def sentences(text):
    """text's sentences, each a list of its clauses with the punctuation that ends them (a comma
    where none does); a mark inside a word ("3.5") ends nothing."""
    said, clauses = [], []
    parts = re.split(r"([.,;:?!]+)(?=\s|$)", text)
    for words, mark in zip(parts[::2], parts[1::2] + [""]):
        if words.strip():
            clauses.append((words, mark[:1] or ","))
        if clauses and any(m in mark for m in ".?!"):
            said.append(clauses)
            clauses = []
    return said + [clauses] if clauses else said


def phoneme_ids(clauses, settings):
    """The voice's ids for a sentence's phonemes between the start and end symbols, a pad symbol
    after the start and after each phoneme, as the voices were trained."""
    table = settings["phoneme_id_map"]
    marks = [mark for _, mark in clauses[:-1]] + [clauses[-1][1].replace(",", ".")]
    spoken = " ".join(phonemes(words, settings["espeak"]["voice"]) + mark
                      for (words, _), mark in zip(clauses, marks))
    ids = table["^"] + table["_"]
    for phoneme in spoken:
        if phoneme in table:
            ids += table[phoneme] + table["_"]
    return ids + table["$"]


def main():
    voice, text_file, wav = sys.argv[1:4]
    graph = os.path.join(FOLDER, voice + ".onnx")
    with open(graph + ".json") as f:
        settings = json.load(f)
    with open(text_file) as f:
        text = f.read()
    onnxruntime.set_seed(1)  # before the session, whose random nodes take their seeds from it
    options = onnxruntime.SessionOptions()
    options.intra_op_num_threads = 1
    options.inter_op_num_threads = 1
    session = onnxruntime.InferenceSession(graph, options, providers=["CPUExecutionProvider"])
    scales = settings["inference"]
    rate = settings["audio"]["sample_rate"]
    pieces = []
    for clauses in sentences(text):
        ids = phoneme_ids(clauses, settings)
        pieces.append(session.run(None, {
            "input": numpy.array([ids], dtype=numpy.int64),
            "input_lengths": numpy.array([len(ids)], dtype=numpy.int64),
            "scales": numpy.array([scales["noise_scale"], scales["length_scale"],
                                   scales["noise_w"]], dtype=numpy.float32),
        })[0].squeeze())
        pieces.append(numpy.zeros(rate // 5, dtype=numpy.float32))  # between sentences
    audio = numpy.concatenate(pieces[:-1])
    audio = audio / max(0.01, float(numpy.abs(audio).max())) * 0.8
    with wave.open(wav, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes((numpy.clip(audio, -1, 1) * 32767).astype(numpy.int16).tobytes())


if __name__ == "__main__":
    main()
