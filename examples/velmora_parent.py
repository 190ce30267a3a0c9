#!/usr/bin/env python3
"""A parent of velmora-listen and velmora-hear, with the Python standard library only.

  velmora_parent.py dictate [SECONDS]   one dictation, stopped after SECONDS (10) or on Enter
  velmora_parent.py commands [FILE]     commands from the microphone, or from a recording

The programs come from --bin DIR if given, else from the build beside this example
(build/plain of its clone), else from PATH (an installed copy). Ctrl-C ends it quietly.
"""
import argparse
import json
import os
import subprocess
import sys
import threading

# Exit statuses of both programs.
STATUS = {0: "done", 2: "no recognizer for the language", 3: "permission refused",
          4: "no microphone", 5: "nothing was recognised"}

# Capture that starts at once on PulseAudio and PipeWire alike (parec's default latency adds
# seconds on PipeWire).
MICROPHONE = ["parec", "--latency-msec=30", "--format=float32le", "--rate=16000", "--channels=1"]


def handle(event):
    """Acts on one event line of either program; returns the final text, if any."""
    if "error" in event:
        if "perm" in event:  # "speech" or "mic": the place to open the system's privacy settings
            print(f"error: {event['error']} (settings: {event['perm']})")
        else:
            print(f"error: {event['error']}")
    elif "ready" in event:
        print("listening", flush=True)
    elif "partial" in event:
        print(f"partial: {event['partial']}")
    elif "utterance" in event:
        print(f"utterance: {event['utterance']}")
    elif "final" in event:
        print(f"final: {event['final']}")
        return event["final"]
    return None


def dictate(program, seconds):
    """One push-to-talk dictation; the stop goes to its stdin after seconds, or on Enter."""
    p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def stop():
        try:
            p.stdin.write("\n")
            p.stdin.close()
        except (BrokenPipeError, ValueError):
            pass  # it has ended already

    timer = threading.Timer(seconds, stop)
    for line in p.stdout:  # read every line: a full stdout pipe would block the program
        event = json.loads(line)
        if "ready" in event:
            timer.start()  # the user speaks from here on
            if sys.stdin.isatty():
                threading.Thread(target=lambda: (sys.stdin.readline(), stop()), daemon=True).start()
        handle(event)
    timer.cancel()
    return p.wait()


def commands(program, capture):
    """Commands from velmora-hear fed by a capture process that this function owns and ends."""
    source = subprocess.Popen(capture, stdout=subprocess.PIPE)
    p = subprocess.Popen([program], stdin=source.stdout, stdout=subprocess.PIPE, text=True)
    source.stdout.close()  # velmora-hear holds the pipe now; its end ends velmora-hear
    try:
        for line in p.stdout:
            handle(json.loads(line))
    finally:
        source.terminate()
        source.wait()
    return p.wait()


def programs_folder():
    """The build of the clone this example sits in, if it holds the programs; else PATH's."""
    build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "plain")
    return build if os.access(os.path.join(build, "velmora-hear"), os.X_OK) else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("job", choices=["dictate", "commands"])
    parser.add_argument("what", nargs="?", help="dictate: seconds until the stop (default 10); "
                        "commands: a recording sox reads, instead of the microphone")
    parser.add_argument("--bin", default=None, help="folder of the programs")
    args = parser.parse_args()
    bin_dir = args.bin if args.bin is not None else programs_folder()
    if args.job == "dictate":
        status = dictate(os.path.join(bin_dir, "velmora-listen"), float(args.what or 10))
    else:
        capture = MICROPHONE
        if args.what:  # the recording, with silence after it so that its last command is cut
            capture = ["sox", args.what, "-t", "f32", "-r", "16000", "-c", "1", "-", "pad", "0", "2"]
        status = commands(os.path.join(bin_dir, "velmora-hear"), capture)
    print(f"exit {status}: {STATUS.get(status, 'unknown')}")
    return status


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:  # the children had the same Ctrl-C and end on it
        sys.exit(130)
