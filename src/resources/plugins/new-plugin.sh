#!/bin/zsh
# <xbar.title>My plugin</xbar.title>
# <xbar.author>Your name</xbar.author>
# <xbar.desc>What this plugin shows.</xbar.desc>
# <xbar.version>1.0</xbar.version>
set -u

# Lines above the first "---" make the tile (up to three); the lines below make its menu.
# Parameters follow " | " on a line:
#   color=red or color=#ff8800     the colour of the text
#   sfimage=star                   a symbol in front of the text
#   href=https://example.com       a link opened when the menu item is chosen
#   bash=/path/to/script param1=x  a command run when the menu item is chosen, with its arguments
#   refresh=true                   run this plugin again after the menu item was chosen

echo "My plugin"
echo "Edit me → | color=gray"
echo "---"
echo "Plugin parameters | href=https://github.com/matryer/xbar-plugins/blob/main/CONTRIBUTING.md"
