// The texts of the shared widgets.

export const T = {
  // Code and diff block
  code: "código",
  diff: "diff",
  copyCode: "Copiar código",
  copy: "Copiar",
  copied: "Copiado",
};
