#!/bin/zsh
# <xbar.title>What are plugins?</xbar.title>
# <xbar.author>Lumenfly</xbar.author>
# <xbar.desc>How the plugins row works, with links to the guide and the plugin format.</xbar.desc>
# <xbar.version>1.0</xbar.version>
set -u

folder=$(printf '%s' "${0:A:h}" | perl -pe 's/([^A-Za-z0-9\-._~\/])/sprintf("%%%02X", ord($1))/ge')

echo "Plugins"
echo "How it works →"
echo "---"
echo "Plugin guide | href=https://lumenfly.app/guide/plugins"
echo "Open this folder | href=file://$folder"
echo "---"
echo "The xbar plugin format | href=https://github.com/matryer/xbar-plugins/blob/main/CONTRIBUTING.md"
echo "The xbar plugin catalogue | href=https://xbarapp.com"
