# Builds the Windows installer with wixl, then adds with msibuild what wixl
# cannot express. Run as a script:
#   cmake -DSETTINGS=<build>/msi_settings.cmake -DWORK_DIR=... -DOUTPUT=....msi
#         [-DVERSION=...] [-DCOMMIT=...] [-DPROGRAM=...] -P build_msi.cmake
# SETTINGS, written at configure time, names the tools, the files (the program
# first), the program's file version and the product facts (PRODUCT, the
# build's product.json); any of them can be given with -D instead. PROGRAM
# takes the place of the first of the files (a signed quillet.exe, say). The commit and its
# time come from the source tree (SOURCE_DATE_EPOCH wins), so two builds of one
# commit are byte for byte the same and builds of different sources get
# different codes.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/commit_info.cmake")

macro(default name value)
  if(NOT DEFINED ${name})
    set(${name} "${value}")
  endif()
endmacro()
if(DEFINED SETTINGS)
  include("${SETTINGS}")
endif()

foreach(required WIXL MSIBUILD MSIINFO WXS SOURCE_DIR VERSION FILE_VERSION PRODUCT FILES WORK_DIR OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "build_msi.cmake needs -D${required}=...")
  endif()
endforeach()
if(DEFINED PROGRAM)
  list(REMOVE_AT FILES 0)
  list(INSERT FILES 0 "${PROGRAM}")
endif()

file(READ "${PRODUCT}" product)
foreach(fact name publisher description homepage)
  string(JSON ${fact} GET "${product}" ${fact})
endforeach()

quillet_use_commit_time("${SOURCE_DIR}" "the MSI carries" commit_of_tree)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT DEFINED COMMIT)
  set(COMMIT "${commit_of_tree}")
endif()
# Windows Installer compares the first three fields of a version.
string(REPLACE "." ";" fields "${VERSION}")
list(LENGTH fields count)
while(count LESS 3)
  list(APPEND fields 0)
  math(EXPR count "${count} + 1")
endwhile()
list(JOIN fields "." msi_version)

# Name-based codes: the same sources give the same codes, other sources others.
# The package code also covers the files, so that no two different packages
# ever share one.
set(namespace 4BA6A28B-4484-4972-BDC2-84CA378B8067)
string(UUID product_code NAMESPACE ${namespace} NAME "product ${msi_version} ${COMMIT}" TYPE SHA1 UPPER)
set(contents "")
foreach(file IN LISTS FILES)
  file(SHA256 "${file}" digest)
  string(APPEND contents " ${digest}")
endforeach()
string(UUID package_code NAMESPACE ${namespace} NAME "package ${msi_version} ${COMMIT}${contents}" TYPE SHA1 UPPER)

# The cabinet keeps each file's time: give them the commit's. Every tool runs
# in UTC at that time (faketime), for the summary's creation and save times.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(file IN LISTS FILES)
  file(COPY "${file}" DESTINATION "${WORK_DIR}")
endforeach()
file(COPY "${WXS}" DESTINATION "${WORK_DIR}")
get_filename_component(wxs_name "${WXS}" NAME)
file(GLOB staged "${WORK_DIR}/*")
execute_process(COMMAND touch -d "@${epoch}" ${staged} COMMAND_ERROR_IS_FATAL ANY)
set(run "${CMAKE_COMMAND}" -E env TZ=UTC)
if(FAKETIME)
  string(TIMESTAMP frozen "%Y-%m-%d %H:%M:%S" UTC)
  # -f stops the clock there: without it the clock runs on from that time, and
  # a slow run on a loaded machine writes a later second into the summary.
  list(APPEND run "${FAKETIME}" -f "${frozen}")
else()
  message(WARNING "faketime not found (Debian package faketime): the MSI's summary carries the current time")
endif()

set(msi "${WORK_DIR}/quillet.msi")
execute_process(COMMAND ${run} "${WIXL}" -a x64 -D "Version=${msi_version}" -D "ProductCode=${product_code}"
                        -D "Name=${name}" -D "Publisher=${publisher}" -D "Description=${description}"
                        -D "Homepage=${homepage}" -o "${msi}" "${wxs_name}"
                WORKING_DIRECTORY "${WORK_DIR}" COMMAND_ERROR_IS_FATAL ANY)

function(export_table table out_var)
  execute_process(COMMAND "${MSIINFO}" export "${msi}" ${table} OUTPUT_VARIABLE idt COMMAND_ERROR_IS_FATAL ANY)
  set(${out_var} "${idt}" PARENT_SCOPE)
endfunction()
function(import_table file)
  execute_process(COMMAND ${run} "${MSIBUILD}" "${msi}" -i "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# wixl's major upgrade replaces older versions only; a rebuild of the same
# version from other sources would install beside it. Attributes 513: migrate
# feature states, maximum version inclusive.
export_table(Upgrade upgrade)
string(REGEX REPLACE "\t1\t\tWIX_UPGRADE_DETECTED" "\t513\t\tWIX_UPGRADE_DETECTED" upgrade "${upgrade}")
if(NOT upgrade MATCHES "\t513\t\tWIX_UPGRADE_DETECTED")
  message(FATAL_ERROR "wixl wrote an Upgrade table of another shape:\n${upgrade}")
endif()
file(WRITE "${WORK_DIR}/Upgrade.idt" "${upgrade}")
import_table("${WORK_DIR}/Upgrade.idt")

# wixl leaves every file unversioned, and Windows Installer then judges the
# program by its dates alone. The program's File row gets the version its
# resources carry, in U.S. English as they are.
list(GET FILES 0 program)
get_filename_component(program_name "${program}" NAME)
export_table(File files)
string(REPLACE "." "\\." program_pattern "${program_name}")
string(REGEX REPLACE "\n${program_pattern}\t([^\t]*)\t([^\t]*)\t([^\t]*)\t\t\t"
       "\n${program_name}\t\\1\t\\2\t\\3\t${FILE_VERSION}\t1033\t" versioned "${files}")
if(versioned STREQUAL files)
  message(FATAL_ERROR "wixl wrote a File table of another shape:\n${files}")
endif()
file(WRITE "${WORK_DIR}/File.idt" "${versioned}")
import_table("${WORK_DIR}/File.idt")

# The folder joins the system PATH: "=-*" sets it on install and takes it out
# on uninstall, system-wide; "[~];" appends to what is there and leaves the
# rest alone.
file(WRITE "${WORK_DIR}/Environment.idt"
     "Environment\tName\tValue\tComponent_\r\ns72\tl255\tL255\ts72\r\nEnvironment\tEnvironment\r\n"
     "PathEntry\t=-*PATH\t[~];[INSTALLDIR]\tProgram\r\n")
import_table("${WORK_DIR}/Environment.idt")
export_table(InstallExecuteSequence sequence)
if(NOT sequence MATCHES "\r\n$")
  string(APPEND sequence "\r\n")
endif()
string(APPEND sequence "RemoveEnvironmentStrings\t\t3300\r\nWriteEnvironmentStrings\t\t5200\r\n")
file(WRITE "${WORK_DIR}/InstallExecuteSequence.idt" "${sequence}")
import_table("${WORK_DIR}/InstallExecuteSequence.idt")

execute_process(COMMAND ${run} "${MSIBUILD}" "${msi}" -s "${name}" "${publisher}" "x64;1033" "{${package_code}}"
                COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${msi}" "${OUTPUT}")
message(STATUS "${OUTPUT}: product ${msi_version} {${product_code}}, commit ${COMMIT}")
