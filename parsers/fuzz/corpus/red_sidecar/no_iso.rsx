<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>A001_C002_0815XY</key>
	<dict>
		<key>metadata</key>
		<dict>
		</dict>
		<key>ISO</key>
		<integer>800</integer>
	</dict>
</dict>
</plist>
