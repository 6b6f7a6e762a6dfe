# What every macOS build shares: the Pleatwise.plugin layout and its identifier.
set(PLEATWISE_MACOS_BUNDLE ON)

# The one definition of the bundle identifier: Info.plist and the lookup code both take it
# from here.
set(PLEATWISE_BUNDLE_IDENTIFIER "com.pleatwise.Pleatwise")
# The oldest macOS the bundle runs on (Info.plist): the x86_64 slice's; the arm64 slice
# needs macOS 11, the first for that processor, and says so in its own load commands.
set(PLEATWISE_MACOS_MINIMUM 10.15)

# The PiPL names the entry point for both processors of the universal executable; every
# macOS build writes the same resource file.
set(PLEATWISE_PIPL_ARCH universal)

set(PLEATWISE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Pleatwise.plugin)
set(PLEATWISE_MODULE_DIR ${PLEATWISE_BUNDLE_DIR}/Contents/MacOS)
set(PLEATWISE_RESOURCES_DIR ${PLEATWISE_BUNDLE_DIR}/Contents/Resources)
