# Writes the page's files into the web folder under names that carry their content's
# hash (page.3f2a9c01b7de.js), so that a browser or the service worker never mixes an old
# file with a new one: index.html names them, sw.js lists them under a cache named by the
# build, and stale copies of earlier builds are removed.
#   cmake -DSOURCE=hosts/web/page -DFILES="page.js;page.css;..." -DICONS=dist/icons
#         -DOUT=WEB_DIR -P site.cmake
# FILES are the scripts and style sheets of SOURCE that index.html names ("page.js"
# becomes "page.HASH.js" wherever it stands in quotes, and the modules page.js imports
# are mapped to theirs by index.html's import map), PICTURES (optional) the paths of
# pictures from elsewhere that it names by their file names, alike; the module's two files
# (rovenda.js, rovenda.wasm) are taken from OUT, where the link wrote them. SCRIPTS
# (optional, -DSCRIPTS=DIR) holds the scripts as they are served, minified (the page's .js
# files and rovenda.js); without it they are served as written.
cmake_minimum_required(VERSION 3.16)

set(hashed)   # the files index.html loads, as served
set(build "")
set(entries)
set(glue "${OUT}")
if(SCRIPTS)
  set(glue "${SCRIPTS}")
endif()
foreach(name ${FILES})
  if(SCRIPTS AND name MATCHES "\\.js$")
    list(APPEND entries "${name}|${SCRIPTS}")
  else()
    list(APPEND entries "${name}|${SOURCE}")
  endif()
endforeach()
foreach(picture ${PICTURES})
  get_filename_component(name "${picture}" NAME)
  get_filename_component(dir "${picture}" DIRECTORY)
  list(APPEND entries "${name}|${dir}")
endforeach()
file(READ "${SOURCE}/index.html" page)
foreach(entry ${entries} "rovenda.js|${glue}" "rovenda.wasm|${OUT}")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 dir)
  file(SHA256 "${dir}/${name}" sum)
  string(SUBSTRING "${sum}" 0 12 sum)
  string(REGEX REPLACE "^(.*)\\.([a-z]+)$" "\\1.${sum}.\\2" target "${name}")
  string(REGEX REPLACE "^(.*)\\.([a-z]+)$" "\\1;\\2" parts "${name}")
  list(GET parts 0 stem)
  list(GET parts 1 ext)
  file(GLOB stale "${OUT}/${stem}.????????????.${ext}")
  foreach(f ${stale})
    if(NOT f STREQUAL "${OUT}/${target}")
      file(REMOVE "${f}")
    endif()
  endforeach()
  configure_file("${dir}/${name}" "${OUT}/${target}" COPYONLY)
  string(MAKE_C_IDENTIFIER "${name}" key)
  set(name_${key} "${target}")
  string(REPLACE "\"${name}\"" "\"${target}\"" page "${page}")
  list(APPEND hashed "${target}")
  string(APPEND build "${sum}")
endforeach()
# The modules import each other by their plain names ("./games.js"): the import map
# of index.html maps each to its hashed name.
set(imports "")
foreach(name ${FILES})
  if(name MATCHES "\\.js$" AND NOT name STREQUAL "page.js")
    string(MAKE_C_IDENTIFIER "${name}" key)
    if(imports)
      string(APPEND imports ", ")
    endif()
    string(APPEND imports "\"./${name}\": \"./${name_${key}}\"")
  endif()
endforeach()
string(REPLACE "{\"imports\": {}}" "{\"imports\": {${imports}}}" page "${page}")
string(SHA256 build "${build}")
string(SUBSTRING "${build}" 0 12 build)

# The page's script finds the module by the names it has in this build.
string(REPLACE "src=\"${name_page_js}\""
  "src=\"${name_page_js}\" data-module=\"${name_rovenda_js}\" data-wasm=\"${name_rovenda_wasm}\""
  page "${page}")
file(WRITE "${OUT}/index.html.new" "${page}")
file(RENAME "${OUT}/index.html.new" "${OUT}/index.html")

file(MAKE_DIRECTORY "${OUT}/icons")
set(icons rovenda-32.png rovenda-128.png rovenda-256.png rovenda.svg)
foreach(icon ${icons})
  configure_file("${ICONS}/${icon}" "${OUT}/icons/${icon}" COPYONLY)
  list(APPEND hashed "icons/${icon}")
endforeach()
configure_file("${SOURCE}/manifest.webmanifest" "${OUT}/manifest.webmanifest" COPYONLY)

list(TRANSFORM hashed PREPEND "'")
list(TRANSFORM hashed APPEND "'")
list(JOIN hashed ", " files)
file(READ "${SOURCE}/sw.js" worker)
string(REPLACE "const build = 'development';" "const build = '${build}';" worker "${worker}")
string(REPLACE "const kept = [];" "const kept = [${files}];" worker "${worker}")
file(WRITE "${OUT}/sw.js" "${worker}")
