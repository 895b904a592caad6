#!/usr/bin/env bash
# Checks what can be checked of the OpenWrt package files without the OpenWrt SDK: the init
# script's shell syntax, and each package Makefile read by GNU make against stand-ins of the
# SDK's include files that insist on the variables and sections a package needs.
set -euo pipefail
cd "$(dirname "$0")/.."

for script in packaging/openwrt/*/files/*.init; do
  sh -n "$script"
  head -1 "$script" | grep -qx '#!/bin/sh /etc/rc.common'
  grep -qx 'USE_PROCD=1' "$script"
done

stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
mkdir -p "$stubs/include"
# rules.mk: the SDK's directories and install helpers as plain names.
cat >"$stubs/rules.mk" <<'MK'
INCLUDE_DIR:=$(TOPDIR)/include
BUILD_DIR:=/build
STAGING_DIR:=/staging
INSTALL_DIR:=install -d
INSTALL_BIN:=install -m0755
INSTALL_DATA:=install -m0644
CP:=cp -fpR
MK
# package.mk: BuildPackage checks the package's own variables and sections.
cat >"$stubs/include/package.mk" <<'MK'
$(foreach v,PKG_NAME PKG_VERSION PKG_RELEASE PKG_LICENSE,$(if $($(v)),,$(error $(v) is not set)))
$(if $(PKG_SOURCE_URL),$(if $(PKG_SOURCE),,$(error PKG_SOURCE is not set)))
$(if $(PKG_SOURCE_URL),$(if $(shell echo '$(PKG_HASH)' | grep -Ex '[0-9a-f]{64}'),,$(error PKG_HASH is not a SHA-256)))
PKG_BUILD_DIR?=$(BUILD_DIR)/$(PKG_NAME)-$(PKG_VERSION)
PKG_INSTALL_DIR?=$(PKG_BUILD_DIR)/ipkg-install
define BuildPackage
$(eval $(Package/$(1)))
$(foreach v,TITLE CATEGORY SECTION,$(if $($(v)),,$(error $(1): $(v) is not set)))
$(if $(value Package/$(1)/install),,$(error $(1): no install section))
$(info $(1): $(TITLE) | depends: $(strip $(DEPENDS)))
$(eval TITLE:=)
$(eval DEPENDS:=)
$(eval CATEGORY:=)
$(eval SECTION:=)
endef
checked: ; @:
.DEFAULT_GOAL:=checked
MK
for mk in cmake meson nls; do echo "# $mk.mk stand-in" >"$stubs/include/$mk.mk"; done

for makefile in packaging/openwrt/*/Makefile; do
  echo "== $makefile"
  make --no-print-directory -C "$(dirname "$makefile")" -f Makefile TOPDIR="$stubs"
done
echo "OpenWrt package files checked"
