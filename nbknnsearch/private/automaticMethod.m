function method = automaticMethod(name, M, N)
% AUTOMATICMETHOD  nnsearch's METHOD when the call names none, for option
% Distance NAME (already checked), M coordinates and N points: 'kdtree'
% for a distance the tree takes where it is faster (searchChoices' rule),
% else 'exhaustive'.
  choices = searchChoices();
  method = 'exhaustive';
  if any(strcmpi(name, choices.treeDistances)) && M <= choices.treeMostDims && N >= choices.treeLeastPoints
    method = 'kdtree';
  end
end
