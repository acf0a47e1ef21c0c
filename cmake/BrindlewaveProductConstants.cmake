# Product constants that a build may override at configure time, for example
#   cmake -B build -DBRINDLEWAVE_WEBUI_HOST=studio.example.org
# The defaults are reserved names under ".example", which never reach anyone's server.

set(BRINDLEWAVE_WEBUI_HOST "studio.brindlewave.example" CACHE STRING
    "Host of the web UI; also the default service host")
set(BRINDLEWAVE_PRODUCT_DOMAIN "brindlewave.example" CACHE STRING
    "Product domain (a trusted download host; of its sub-domains only the four hosts below are)")
set(BRINDLEWAVE_CDN_HOST "cdn.brindlewave.example" CACHE STRING "Product CDN host")
set(BRINDLEWAVE_WEBSITE_HOST "www.brindlewave.example" CACHE STRING "Product web site host")
set(BRINDLEWAVE_API_HOST "api.brindlewave.example" CACHE STRING "Product API host")
set(BRINDLEWAVE_SERVICE_DOMAIN "vorn.example" CACHE STRING "First domain of the generation service")
set(BRINDLEWAVE_SERVICE_MEDIA_DOMAIN "vorn-media.example" CACHE STRING
    "Second domain of the generation service (its media files)")

configure_file("${CMAKE_SOURCE_DIR}/common/ProductConstants.h.in"
               "${CMAKE_BINARY_DIR}/generated/ProductConstants.h" @ONLY)
