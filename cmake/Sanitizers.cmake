# Applies ZV_SANITIZE to every target defined after this point.
if(ZV_SANITIZE)
  add_compile_options(-fsanitize=${ZV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZV_SANITIZE})
  add_compile_definitions(ZV_SANITIZED=1)
endif()
