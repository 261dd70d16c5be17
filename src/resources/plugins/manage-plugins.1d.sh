#!/bin/zsh
# <xbar.title>Manage plugins</xbar.title>
# <xbar.author>Lumenfly</xbar.author>
# <xbar.desc>A tile with the plugin commands: make, add, find and open plugins.</xbar.desc>
# <xbar.version>1.0</xbar.version>
set -u

# The row id only ever comes from Lumenfly; anything that is not a UUID is left out of the links.
row_id="${LUMENFLY_ROW_ID:-}"
query=""
if [[ "$row_id" =~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$' ]]; then
  query="?row=$row_id"
fi

echo "Plugins | sfimage=puzzlepiece.extension"
echo "Add or create →"
echo "---"
echo "New Plugin… | href=lumenfly://plugins/new$query"
echo "Add Plugin… | href=lumenfly://plugins/add$query"
echo "Get More Plugins… | href=lumenfly://plugins/more"
echo "Open Plugins Folder | href=lumenfly://plugins/folder$query"
echo "---"
echo "How Plugins Work | href=lumenfly://plugins/guide"
