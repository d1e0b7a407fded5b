# Writes the package's changelog entry for this build: the version, and the date of the build
# (SOURCE_DATE_EPOCH when set, for a reproducible package).
#   cmake -DTEMPLATE=changelog.in -DOUTPUT=changelog -DPROJECT_VERSION=... -DCPACK_PACKAGE_CONTACT=... -P
string(TIMESTAMP KN_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP KN_BUILD_DAY "%Y-%m-%d" UTC)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
