// WebKitGTK and Chromium both read WOFF2: the @fontsource faces keep only that source, so the
// launcher does not carry a second copy of every font file in the older WOFF format.
const woff2Only = {
  postcssPlugin: 'woff2-only',
  AtRule: {
    'font-face': (rule) => {
      rule.walkDecls('src', (decl) => {
        decl.value = decl.value
          .split(/,(?=\s*url\()/)
          .filter((source) => /format\(['"]?woff2['"]?\)/.test(source))
          .join(',')
      })
    },
  },
}

export default { plugins: [woff2Only] }
