lumenfly_fuzzer(import DEPS lumenfly_model PkgConfig::LIBPLIST)
