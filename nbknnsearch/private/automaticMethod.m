function method = automaticMethod(name, M, N)
% AUTOMATICMETHOD  nnsearch's METHOD when the call names none, for
% nnsearch's DISTANCE NAME (distanceRule's: 'metric' for 'mahalanobis' and
% blockknn's Metric), M coordinates and N points: 'kdtree' for a distance
% the tree takes where it is faster (searchChoices' treeRule), else
% 'exhaustive'.
  choices = searchChoices();
  method = 'exhaustive';
  row = find(M <= choices.treeRule(:, 1), 1);
  if any(strcmpi(name, choices.treeDistances)) && ~isempty(row) && N >= choices.treeRule(row, 2)
    method = 'kdtree';
  end
end
