# Turns the image manifests and data files into an assembly file that includes
# every image as read-only data, and a C++ table that names them. Sizes come from
# the files; replacing a file and rebuilding ships a different image.
function(velmarin_embed_images data_dir out_dir)
  set(asm "${out_dir}/image_data.S")
  set(cpp "${out_dir}/image_data.cpp")
  set(depends "")
  # Read-only data: an ELF section (and no executable stack) on Linux, a COFF
  # read-only data section on Windows.
  if(WIN32)
    set(asm_text "/* Generated from ${data_dir}; do not edit. */\n.section .rdata$velmarin_images,\"dr\"\n")
  else()
    set(asm_text "/* Generated from ${data_dir}; do not edit. */\n.section .note.GNU-stack,\"\",@progbits\n.section .rodata.velmarin_images,\"a\"\n")
  endif()
  set(cpp_decl "")
  set(cpp_fpga "")
  set(cpp_firmware "")

  macro(embed symbol file)
    string(APPEND asm_text ".balign 16\n.global ${symbol}_begin\n${symbol}_begin:\n.incbin \"${data_dir}/${file}\"\n.global ${symbol}_end\n${symbol}_end:\n")
    string(APPEND cpp_decl "extern \"C\" const std::uint8_t ${symbol}_begin[];\nextern \"C\" const std::uint8_t ${symbol}_end[];\n")
    list(APPEND depends "${data_dir}/${file}")
  endmacro()

  file(STRINGS "${data_dir}/fpga_images.txt" fpga_lines REGEX "^[^#]")
  foreach(line IN LISTS fpga_lines)
    string(REGEX MATCH "^([A-Za-z0-9_]+) ([^ ]+) (.*)$" matched "${line}")
    set(constant "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    embed(velmarin_fpga_${constant} "${file}")
    string(APPEND cpp_fpga "    {\"${constant}\", velmarin_fpga_${constant}_begin, velmarin_fpga_${constant}_end, \"${name}\", \"\"},\n")
  endforeach()

  file(STRINGS "${data_dir}/controller_firmware.txt" firmware_lines REGEX "^[^#]")
  foreach(line IN LISTS firmware_lines)
    string(REGEX MATCH "^([A-Za-z0-9_]+) ([^ ]+) ([^ ]+) ([^ ]+)$" matched "${line}")
    set(constant "${CMAKE_MATCH_1}")
    embed(velmarin_firmware_${constant} "${CMAKE_MATCH_2}")
    string(APPEND cpp_firmware "    {\"${constant}\", velmarin_firmware_${constant}_begin, velmarin_firmware_${constant}_end, \"${CMAKE_MATCH_3}\", \"${CMAKE_MATCH_4}\"},\n")
  endforeach()

  embed(velmarin_loader loader/PONTIX_FlashHex.hex)

  file(WRITE "${asm}.new" "${asm_text}")
  file(WRITE "${cpp}.new" "// Generated from ${data_dir}; do not edit.
#include \"images/embedded_images.h\"

${cpp_decl}
namespace velmarin {

const TEmbeddedImage kEmbeddedFpgaImages[] = {
${cpp_fpga}};
const std::size_t kEmbeddedFpgaImageCount = sizeof kEmbeddedFpgaImages / sizeof kEmbeddedFpgaImages[0];

const TEmbeddedImage kEmbeddedControllerFirmware[] = {
${cpp_firmware}};
const std::size_t kEmbeddedControllerFirmwareCount = sizeof kEmbeddedControllerFirmware / sizeof kEmbeddedControllerFirmware[0];

const TEmbeddedImage kEmbeddedLoader = {\"PONTIX_FlashHex\", velmarin_loader_begin, velmarin_loader_end, \"\", \"\"};

}  // namespace velmarin
")
  # Rewrite only on change, so an unchanged manifest does not rebuild everything.
  file(COPY_FILE "${asm}.new" "${asm}" ONLY_IF_DIFFERENT)
  file(COPY_FILE "${cpp}.new" "${cpp}" ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${data_dir}/fpga_images.txt" "${data_dir}/controller_firmware.txt")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${depends}")
  set(VELMARIN_IMAGE_SOURCES "${asm}" "${cpp}" PARENT_SCOPE)
endfunction()
