# SPDX-License-Identifier: MIT
# Run by cpack once it has installed the package's files into its staging
# folder, before it packs them. The folders made there take their modes from
# the builder's umask; the package's folders are 0755 whoever builds it.
file(GLOB_RECURSE entries LIST_DIRECTORIES true
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(folders)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
if(folders)
  file(CHMOD ${folders} PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
