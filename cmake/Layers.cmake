# The libraries, from the ground up: a library may include and link only libraries of earlier
# rows, and a top folder's rows stand together. Each row is "folder|target|direct links"; CMake
# takes the link lists from here and scripts/check-layers.sh checks the rows and every include
# and link against their order. A row lists only what the folder's own files include: a library
# needed only through another link comes with that link.
set(BG_LAYERS
  "platform|platform|PkgConfig::BLKID"
  "foundation|foundation|platform ZLIB::ZLIB Threads::Threads"
  "storage/crypto|storage_crypto|foundation OpenSSL::Crypto"
  "storage/disks|storage_disks|storage_crypto foundation ZLIB::ZLIB PkgConfig::ISAL PkgConfig::LIBDEFLATE Threads::Threads"
  "storage/vio|storage_vio|foundation PkgConfig::LIBSSH OpenSSL::Crypto Threads::Threads"
  "records|records|storage_vio storage_disks_types foundation"
  "vsphere/data|vsphere_data|records foundation pugixml::pugixml"
  "vsphere/vix|vsphere_vix|foundation platform OpenSSL::Crypto ${CMAKE_DL_LIBS}"
  "vsphere|vsphere|vsphere_vix storage_disks vsphere_data records foundation PkgConfig::CURL pugixml::pugixml OpenSSL::SSL OpenSSL::Crypto"
  "vddk|vddk|"
  "engine/backupinfo|engine_backupinfo|storage_vio records foundation"
  "engine|engine|engine_backupinfo vsphere storage_disks records storage_vio foundation"
  "app/jobs|app_jobs|engine engine_backupinfo vsphere storage_disks records storage_vio foundation Threads::Threads"
  "app/core|app_core|app_jobs storage_disks records foundation platform Threads::Threads"
  "controls/core|controls_core|foundation"
  "controls|controls|controls_core foundation Qt6::Widgets Qt6::Svg"
  "wizards/model|wizards_model|engine engine_backupinfo vsphere vsphere_data records storage_disks storage_vio foundation"
  "wizards|wizards|wizards_model controls vsphere records storage_vio storage_disks foundation Qt6::Widgets"
  "window|window|wizards wizards_model controls app_core records foundation vsphere_vix Qt6::Widgets Threads::Threads"
)
# Header-only targets and the folder they live in.
set(BG_LAYER_ALIASES "storage_disks_types|storage/disks")

set(BG_MODULES "")
foreach(row IN LISTS BG_LAYERS)
  string(REPLACE "|" ";" _f "${row}")
  list(GET _f 0 _folder)
  list(GET _f 1 _target)
  list(GET _f 2 _links)
  separate_arguments(_links)
  list(APPEND BG_MODULES ${_folder})
  set(BG_LINKS_${_target} ${_links})
endforeach()
