// The property list both programs carry, in an ELF section of its own.

__attribute__((section(".velmora.plist"), used)) static const char kPlist[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>app.velmora.speech</string>
	<key>CFBundleName</key>
	<string>velmora-listen</string>
	<key>NSMicrophoneUsageDescription</key>
	<string>Velmora listens when you press the mic to give the assistant a voice command.</string>
	<key>NSSpeechRecognitionUsageDescription</key>
	<string>Velmora turns what you say into text for the assistant.</string>
</dict>
</plist>
)";
